// Option files reach the job processor from the server and from whatever a
// user left in a settings folder: reading any bytes must give records whose
// every value is within its checks, and what was read must survive being
// written and read again unchanged.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "pdfsettings/OptionSections.h"

namespace {

using platform::IniDocument;

template <class Record>
void Check(const IniDocument& doc) {
  Record first{};
  pdfsettings::ReadSection(doc, first);
  IniDocument written;
  pdfsettings::WriteSection(written, first);
  Record second{};
  pdfsettings::ReadSection(IniDocument(written.Text()), second);
  IniDocument again;
  pdfsettings::WriteSection(again, second);
  Record third{};
  pdfsettings::ReadSection(IniDocument(again.Text()), third);
  if (!(second == third)) std::abort();
}

void CheckSecurity(const IniDocument& doc) {
  _PDF_SECURITY_INFO first{};
  pdfsettings::ReadSection(doc, first);
  IniDocument written;
  pdfsettings::WriteSection(written, first, pdfsettings::PasswordForm::kPlain);
  _PDF_SECURITY_INFO second{};
  pdfsettings::ReadSection(IniDocument(written.Text()), second);
  if (first.UseSecurity != 0 && !(first == second)) std::abort();
}

void CheckWatermark(const IniDocument& doc) {
  _PDF_WATERMARK_SETTING setting{};
  std::list<_PDF_WATERMARK_ITEM> list = DefaultWatermarkList();
  pdfsettings::ReadSection(doc, setting, list);
  if (setting.WatermarkID < 0 || static_cast<size_t>(setting.WatermarkID) >= list.size()) std::abort();
  const _PDF_WATERMARK_ITEM& item = *std::next(list.begin(), setting.WatermarkID);
  if (item.PageNoStyle < 0 || static_cast<size_t>(item.PageNoStyle) >= g_PageNoStyleTable.size()) std::abort();
  if (item.TextValue.nFont < 0 || static_cast<size_t>(item.TextValue.nFont) >= g_StandardFontTable.size()) std::abort();
  IniDocument written;
  pdfsettings::WriteSection(written, setting, item);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A protected password in the input makes the reader look for the machine
  // key; it must never be made in the folder the fuzzer runs from.
  static char dir[] = "/tmp/option-ini-fuzz-XXXXXX";
  if (::mkdtemp(dir)) {
    ::setenv("QUORBIS_SYSTEM_DIR", dir, 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const IniDocument doc(std::string_view(reinterpret_cast<const char*>(data), size));
  Check<_PDF_DOC_INFO>(doc);
  Check<_PDF_OUTPUT>(doc);
  Check<_PDF_PAGE_SETUP>(doc);
  Check<_PDF_FILE_OPTIONS>(doc);
  Check<_PDF_COMPRESSION>(doc);
  Check<_PDF_FONT_OPTIONS>(doc);
  Check<_PDF_COLOR_OPTIONS>(doc);
  Check<_PDF_DISPLAY>(doc);
  Check<_PDF_OTHER_SETTINGS>(doc);
  Check<_PDF_HYPERLINK>(doc);
  CheckSecurity(doc);
  CheckWatermark(doc);
  return 0;
}
