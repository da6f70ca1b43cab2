// A program of the installation that seals or opens one value, for tests
// that start it from different folders: "seal TEXT" prints the stored form,
// "open STORED" prints the value; a failure prints its reason to standard
// error and exits 1.

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/protect/Protect.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string_view verb = argv[1];
  std::string out;
  std::error_code ec;
  if (verb == "seal")
    ec = platform::protect::ProtectValue(argv[2], out);
  else if (verb == "open")
    ec = platform::protect::UnprotectValue(argv[2], out);
  else
    return 2;
  if (ec) {
    std::fprintf(stderr, "%s\n", ec.message().c_str());
    return 1;
  }
  std::fputs(out.c_str(), stdout);
  return 0;
}
