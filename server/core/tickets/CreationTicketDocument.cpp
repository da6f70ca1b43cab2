/*
 * Builds the text of a creation ticket by joining strings, and the path to save it under. Small
 * helpers make single elements, the body functions join them for one section, BuildCreationSection
 * wraps a body in its marked element, and BuildCreationTicketText puts the sections into the
 * document. Strings have to be escaped on the way in, because finished pieces are joined as they
 * are. The default template takes the same route, starting from a filled JobPdfSettings.
 */
#include <algorithm>
#include <cctype>

#include "pdfsettings/OptionSections.h"
#include "server/core/tickets/TicketDocuments.h"

// The creation ticket documents; apart from the conversion tickets, whose
// writer the engine's tests link without the server's settings files.

namespace {

// Hands the value on as it is given. Text that can hold markup characters must be escaped by the
// caller first, as Text does.
std::string Element(std::string_view name, const std::string& value) { return TicketElement(name, value); }
std::string Int(std::string_view name, int value) { return Element(name, std::to_string(value)); }
std::string Text(std::string_view name, const std::string& value) {
  return Element(name, EscapeXmlText(TicketText(value)));
}
// Only the value 1 is written as 1; 0, 2 and -1 all come out as 0. A field with more than two
// meaningful values must go through Int instead.
std::string Flag(std::string_view name, int value) { return Int(name, value == 1 ? 1 : 0); }

// The body is already made of elements and goes in unescaped. The mark is always 1, so a section
// that is not wanted has to be left out altogether, which BuildCreationTicketText does.
std::string Marked(std::string_view name, const std::string& body) {
  std::string e;
  e.append("<").append(name).append(" Mark=\"1\">").append(body).append("</").append(name).append(">");
  return e;
}

std::string SecurityBody(const _PDF_SECURITY_INFO& r) {
  std::string b;
  // Written only to ask for a PDF without encryption. For other values the element is left out,
  // and the ticket's reader then turns the switch on.
  if (r.UseSecurity == 0) b += Int("UseSecurity", 0);
  // BIT128, PasswdOpen and PasswdChange are written even when their Mark is 0, because the reader
  // refuses a Security section in which one of them has no Mark. With Is128BIT 0 the element is
  // BIT128 Mark="0" and still carries its four flags. Print occurs twice in the section: the one
  // nested here comes from AllowPrint2, the one directly under Security from AllowPrint1.
  b += "<BIT128 Mark=\"" + std::to_string(r.Is128BIT == 1 ? 1 : 0) + "\">" + Flag("Print", r.AllowPrint2) +
       Flag("Screen", r.AllowScreen) + Flag("Fill", r.AllowFill) + Flag("Assembly", r.AllowAssembly) + "</BIT128>";
  b += "<PasswdOpen Mark=\"" + std::to_string(r.PasswdOpen == 1 ? 1 : 0) + "\">" +
       EscapeXmlText(TicketText(r.PasswdOpenString)) + "</PasswdOpen>";
  b += "<PasswdChange Mark=\"" + std::to_string(r.PasswdChange == 1 ? 1 : 0) + "\">" +
       EscapeXmlText(TicketText(r.PasswdChangeString)) + "</PasswdChange>";
  b += Flag("Print", r.AllowPrint1) + Flag("Copy", r.AllowCopy) + Flag("ModifyDoc", r.AllowModify1) +
       Flag("ModifyCom", r.AllowModify2);
  return b;
}

// Only CompressText is a yes/no value. The others are written as plain numbers, since Flag would
// turn a resolution of 300 into 0.
std::string CompressionBody(const _PDF_COMPRESSION& r) {
  return Flag("CompressText", r.CompressText) + Int("ColorImages_Downsample", r.ColorImages_Downsample) +
         Int("ColorImages_Compression", r.ColorImages_Compression) +
         Int("ColorImages_Resolution", r.ColorImages_Resolution) +
         Int("ColorImages_ImageQuality", r.ColorImages_ImageQuality) +
         Int("GreyscaleImages_Downsample", r.GreyscaleImages_Downsample) +
         Int("GreyscaleImages_Compression", r.GreyscaleImages_Compression) +
         Int("GreyscaleImages_Resolution", r.GreyscaleImages_Resolution) +
         Int("GreyscaleImages_ImageQuality", r.GreyscaleImages_ImageQuality) +
         Int("MonoChromeImages_nDownsample", r.MonoChromeImages_nDownsample) +
         Int("MonoChromeImages_Compression", r.MonoChromeImages_Compression) +
         Int("MonoChromeImages_Resolution", r.MonoChromeImages_Resolution) +
         Int("MonoChromeImages_ImageQuality", r.MonoChromeImages_ImageQuality);
}

std::string DisplayBody(const _PDF_DISPLAY& r) {
  return Flag("HideToolbar", r.HideToolbar) + Flag("HideMenubar", r.HideMenubar) + Flag("HideUI", r.HideUI) +
         Flag("ResizePageSize", r.ResizePageSize) + Flag("CenterWindow", r.CenterWindow) +
         Flag("DisplayTitle", r.DisplayTitle) + Flag("bPageMode", r.bPageMode) + Int("nPageMode", r.nPageMode) +
         Int("PageLayout", r.PageLayout) + Int("OpenAction_Page", r.OpenAction_Page) +
         Int("OpenAction_Zoom", r.OpenAction_Zoom);
}

// Flattens three records into one list: the setting, the item and the item's text, whose elements
// carry the TextValue_ prefix. TextValue_Font is written empty whatever the records hold; the font
// goes out as the number in TextValue_nFont.
std::string WatermarkBody(const _PDF_WATERMARK_SETTING& s, const _PDF_WATERMARK_ITEM& w) {
  const _PDF_WATERMARK_TEXT& t = w.TextValue;
  return Int("WatermarkID", s.WatermarkID) + Int("Opacity", s.Opacity) + Int("FirstPageOnly", s.FirstPageOnly) +
         Int("AsBackground", s.AsBackground) + Text("Name", w.Name) + Int("Type", w.Type) +
         Int("PageNoStyle", w.PageNoStyle) + Text("TextValue_Text", t.Text) + Element("TextValue_Font", "") +
         Int("TextValue_TextMode", t.TextMode) + Int("TextValue_nFont", t.nFont) +
         Int("TextValue_FontSize", t.FontSize) + Int("TextValue_FontColor", t.FontColor) +
         Int("TextValue_FontStyle", t.FontStyle) +
         Element("TextValue_Angle", pdfsettings::FormatIniDouble(t.Angle)) + Int("TextValue_PosNo", t.PosNo) +
         Int("TextValue_Unit", t.Unit);
}

}  // namespace

// ---- creation tickets

std::string BuildCreationSection(JobPdfSection section, const JobPdfSettings& s) {
  // Builds the section whether or not its flag is set in the settings; checking Has is up to the
  // caller. For kOtherSettings the result is an empty string.
  const std::string_view name = SectionElementName(section);
  switch (section) {
    case JobPdfSection::kGeneral:
      return Marked(name, Int("Version", s.general.PDFVersion) + Text("Title", s.general.Title) +
                              Text("Subject", s.general.Subject) + Text("Author", s.general.Author) +
                              Text("Keywords", s.general.Keywords));
    case JobPdfSection::kSecurity:
      return Marked(name, SecurityBody(s.security));
    case JobPdfSection::kCompression:
      return Marked(name, CompressionBody(s.compression));
    case JobPdfSection::kDisplay:
      return Marked(name, DisplayBody(s.display));
    case JobPdfSection::kFontOptions:
      return Marked(name, Flag("EmbedAllFonts", s.fontOptions.EmbedAllFonts) +
                              Flag("SubsetFonts", s.fontOptions.SubsetFonts) +
                              Int("Percentage", s.fontOptions.Percentage));
    case JobPdfSection::kColorOptions:
      return Marked(name, Flag("CMYKTORGB", s.colorOptions.CMYKTORGB) + Int("ColorModel", s.colorOptions.ColorModel));
    case JobPdfSection::kPageSetup: {
      const _PDF_PAGE_SETUP& p = s.pageSetup;
      // PaperW and PaperH are not whole numbers, so they bypass Int, which would cut 8.5 down to
      // 8.
      return Marked(name, Int("PaperNo", p.PaperNo) + Int("Unit", p.Unit) + Int("Orientation", p.Orientation) +
                              Int("Resolution", p.Resolution) + Int("Scaling", p.Scaling) +
                              Int("Quality", p.Quality) + Element("PaperW", TwoDecimalText(p.PaperW)) +
                              Element("PaperH", TwoDecimalText(p.PaperH)));
    }
    case JobPdfSection::kFileOptions:
      return Marked(name, Int("AutoRotatePages", s.fileOptions.AutoRotatePages) +
                              Int("Resolution", s.fileOptions.Resolution) +
                              Int("Ascii85EncodePages", s.fileOptions.Ascii85EncodePages));
    case JobPdfSection::kWatermark:
      return Marked(name, WatermarkBody(s.watermark, s.watermarkItem));
    case JobPdfSection::kOtherSettings:
      break;  // the operator's editors never write it
  }
  return {};
}

// With line breaks, Tickets is indented by one tab and its children by two, each line ending in CR
// LF. Without them the children follow each other directly. No line end follows the closing root
// tag in either layout.
std::string BuildCreationTicketText(const JobPdfSettings& s, const std::optional<std::string>& inFilePath,
                                    bool lineBreaks) {
  const std::string before = lineBreaks ? "\t\t" : "";
  const std::string after = lineBreaks ? "\r\n" : "";
  std::string t = std::string(kTicketDeclaration) + (lineBreaks ? "\r\n" : "\t\t\t\t\t  ") + "<Quorbis>" +
                  (lineBreaks ? "\r\n\t" : "") + "<Tickets>" + after;
  // No value leaves both elements out, as the template needs. An empty string is still a value and
  // writes both, with InFilePath empty. The path is escaped but does not pass through TicketText
  // as the other strings do.
  if (inFilePath) {
    t += before + Element("InFilePath", EscapeXmlText(*inFilePath)) + after;
    t += before + Element("OutFolder", "") + after;
  }
  // The order and choice of sections come from kCreationTicketSections; a section flagged in the
  // settings but not in that list is not written.
  for (const JobPdfSection section : kCreationTicketSections)
    if (s.Has(section)) t += before + BuildCreationSection(section, s) + after;
  t += std::string(lineBreaks ? "\t" : "") + "</Tickets>" + after + "</Quorbis>";
  return t;
}

JobPdfSettings DefaultCreationTicketSettings() {
  JobPdfSettings s;
  s.general.PDFVersion = 3;
  // Any value but 0 keeps the UseSecurity element out of the template.
  s.security.UseSecurity = 1;
  s.security.Is128BIT = 0;
  s.security.AllowPrint2 = s.security.AllowScreen = s.security.AllowFill = s.security.AllowAssembly = 1;
  s.security.PasswdOpen = 1;
  s.security.PasswdChange = 1;
  s.security.AllowPrint1 = s.security.AllowCopy = s.security.AllowModify1 = s.security.AllowModify2 = 1;
  s.compression.CompressText = 1;
  s.compression.ColorImages_Resolution = 300;
  s.compression.GreyscaleImages_Resolution = 300;
  s.compression.MonoChromeImages_Resolution = 600;
  s.display.OpenAction_Page = 1;
  // These braces fill fields by position, so reordering the struct's fields would change the
  // defaults without a compile error. The same goes for colorOptions and fileOptions below.
  s.fontOptions = {1, 1, 100};
  s.colorOptions = {1, 0};
  s.pageSetup.PaperNo = 4;
  s.pageSetup.Resolution = 4;
  s.pageSetup.Scaling = 100;
  s.pageSetup.PaperW = 8.5;
  s.pageSetup.PaperH = 11;
  s.fileOptions = {2, 4, 0};
  s.watermark.Opacity = 100;
  s.watermarkItem.TextValue.FontSize = 72;
  // Without these flags BuildCreationTicketText would find no section to write, and the template
  // would have an empty Tickets element.
  for (const JobPdfSection section : kCreationTicketSections) s.Mark(section, true);
  return s;
}

std::string DefaultCreationTicketTemplate() {
  return BuildCreationTicketText(DefaultCreationTicketSettings(), std::nullopt);
}

// Cuts the file name at its first ".tik", in any letter case, and adds the wanted ending.
// "/a/Job.TIKL" with limitation false gives "/a/Job.tikd", and "/a/Job" gives "/a/Job.tikd" as
// well. Only the part after the last slash is searched, so a folder called "x.tik" stays intact.
std::string CreationTicketSavePath(const std::string& chosen, bool limitation) {
  std::string path = chosen;
  const std::size_t slash = path.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t at = LowerText(path.substr(nameStart)).find(".tik");
  // The offset was found in the lowered copy but is applied to the original, so LowerText must not
  // shift bytes. A bare ".tik" without a folder is not cut, as nothing would be left, and becomes
  // ".tik.tikd".
  if (at != std::string::npos && nameStart + at > 0) path.resize(nameStart + at);
  return path + (limitation ? ".tikl" : ".tikd");
}

