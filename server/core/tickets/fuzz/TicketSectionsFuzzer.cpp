// Any bytes as a creation ticket: read as a limitation ticket, every element
// under the root through every section reader, then every section written the
// way a job's settings file is. Nothing may crash, hang or grow beyond the
// fields' sizes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pdfsettings/OptionSections.h"
#include "platform/profile/IniDocument.h"
#include "platform/xml/XmlDocument.h"
#include "server/core/tickets/CreationLimits.h"
#include "server/core/tickets/TicketSectionReaders.h"

namespace {

// Writes sections without looking at their marks, so one the element never carried goes through
// its writer with its default values too. The document stays in memory and its text is thrown
// away: building it is the test.
void WriteAll(const JobPdfSettings& s) {
  platform::IniDocument doc;
  pdfsettings::WriteSection(doc, s.general);
  pdfsettings::WriteSection(doc, s.security, pdfsettings::PasswordForm::kPlain);
  pdfsettings::WriteSection(doc, s.pageSetup);
  pdfsettings::WriteSection(doc, s.fileOptions);
  pdfsettings::WriteSection(doc, s.fontOptions);
  pdfsettings::WriteSection(doc, s.colorOptions);
  pdfsettings::WriteSection(doc, s.display);
  pdfsettings::WriteSection(doc, s.otherSettings);
  pdfsettings::WriteSection(doc, s.compression);
  pdfsettings::WriteSection(doc, s.watermark, s.watermarkItem);
  (void)doc.Text();
}

// An abort is what the fuzzer records as a crash, so an oversized text becomes a finding. A text
// of exactly kPdfTextMax bytes passes.
void CheckSizes(const JobPdfSettings& s) {
  for (const std::string* text :
       {&s.general.Title, &s.general.Subject, &s.general.Author, &s.general.Keywords, &s.security.PasswdOpenString,
        &s.security.PasswdChangeString, &s.watermarkItem.Name, &s.watermarkItem.TextValue.Text,
        &s.watermarkItem.TextValue.Font, &s.watermarkItem.ImageValue.File}) {
    if (text->size() > kPdfTextMax) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  JobPdfSettings limits;
  std::string why;
  (void)ReadCreationLimitText(text, limits, why);
  // Checked whatever the read returned, so a ticket refused halfway must not leave an oversized
  // text behind either.
  CheckSizes(limits);

  platform::xml::XmlDocument doc;
  if (!doc.loadXML(text)) return 0;
  const platform::xml::XmlNode root = doc.documentElement();
  if (!root) return 0;
  for (platform::xml::XmlNode element = root.firstChild(); element; element = element.nextSibling()) {
    // A fresh record for each element keeps one element's values out of the next, while a section
    // repeated inside one element is read again into the same record.
    JobPdfSettings settings;
    for (platform::xml::XmlNode child = element.firstChild(); child; child = child.nextSibling()) {
      JobPdfSection section;
      // The section variable holds no value until the name is recognised, so other nodes have to
      // be skipped before it is used.
      if (!SectionForElement(child.nodeName(), section)) continue;
      settings.Mark(section, ReadJobTicketSection(child, section, settings));
    }
    CheckSizes(settings);
    WriteAll(settings);
  }
  return 0;
}
