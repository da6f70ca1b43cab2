// Entry of the conversion engine: one job per run. The server passes the 18
// items as separate arguments and the SMTP password on standard input; the
// exit code is 1 after a delivered result and 0 after any failure.
#include <signal.h>
#include <unistd.h>

#include "engine/convert/JobDriver.h"
#include "engine/convert/JobItems.h"
#include "platform/process/EndWithParent.h"

#include <clocale>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  // A job belongs to the server that started it: the engine ends with it.
  (void)platform::EndWithParent(::getppid());
  // A write stopped by a file-size limit fails as a write (EFBIG) instead of
  // ending the engine: the half-written result is removed and the job fails
  // with its note.
  ::signal(SIGXFSZ, SIG_IGN);
  // Numbers in tickets and PDFs use a decimal point whatever the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) {
    return kExitFailed;
  }
  // The password is read once the items are known to be usable.
  const std::string password = args.size() >= static_cast<size_t>(kMinJobItems) ? ReadStandardInput() : "";
  return RunConversionJob(args, password, BuiltEngineParts());
}
