// Conversion tickets come from users' folders and mails: any bytes must give
// a settings result or the ticket's error, never a crash.
#include "engine/settings/ConversionSettings.h"
#include "engine/convert/ConversionTicket.h"
#include "engine/reader/PDFDocument.h"
#include "engine/render/PDFResourceManager.h"
#include "engine/reader/PDFException.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The reader takes tickets by path: each input goes through one file, removed at the end.
struct S_TicketFile {
  std::string path = "/tmp/quorbis-ticket-fuzz-" + std::to_string(getpid()) + ".tik";
  ~S_TicketFile() { unlink(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const S_TicketFile ticket;
  const std::string& path = ticket.path;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return 0;
  }
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  g_conversionSettings = S_PDF_ConversionSettings{};
  C_PDF_Document document{MakeResourceManager};
  try {
    ReadConversionTicket(path, document);
  } catch (const C_PDF_Exception&) {
  }
  return 0;
}
