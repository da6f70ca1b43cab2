#pragma once
// Records with a value in every field that differs from its default and from
// zero, within every field's table, so a round trip shows any field that is
// lost, swapped or written under the wrong key.
#include "pdfsettings/PdfOptions.h"

namespace pdfsettings::testing {

inline _PDF_DOC_INFO SampleDocInfo() {
  return {.PDFVersion = 4,
          .Title = "Quarterly report",
          .Subject = " leading blank",
          .Author = "\"Quoted\"",
          .Keywords = "a=b; c",
          .Creator = "",
          .Producer = ""};
}

inline _PDF_SECURITY_INFO SampleSecurity() {
  return {.UseSecurity = 1,
          .Is128BIT = 1,
          .PasswdOpen = 1,
          .PasswdOpenString = "open sesame",
          .PasswdChange = 1,
          .PasswdChangeString = "owner'pw",
          .AllowPrint1 = 0,
          .AllowCopy = 1,
          .AllowModify1 = 0,
          .AllowModify2 = 1,
          .AllowPrint2 = 0,
          .AllowScreen = 1,
          .AllowFill = 0,
          .AllowAssembly = 0};
}

inline _PDF_OUTPUT SampleOutput() { return {1, 0, 1, 2, "/srv/pdf out"}; }
inline _PDF_PAGE_SETUP SamplePageSetup() { return {0, 210.25, 297.5, 1, 1, 600, 85, 3}; }
inline _PDF_FILE_OPTIONS SampleFileOptions() { return {1, 7, 1}; }
inline _PDF_COMPRESSION SampleCompression() { return {1, 2, 72, 4, 2, 3, 96, 0, 1, 2, 1200, 3, 0}; }
inline _PDF_FONT_OPTIONS SampleFontOptions() { return {0, 0, 35}; }
inline _PDF_COLOR_OPTIONS SampleColorOptions() { return {0, 2}; }
inline _PDF_DISPLAY SampleDisplay() { return {1, 1, 1, 1, 1, 1, 1, 2, 3, 7, 11}; }
inline _PDF_HYPERLINK SampleHyperlink() { return {0, 0, 0, 1}; }
inline _PDF_WATERMARK_SETTING SampleWatermarkSetting() { return {3, 40, 1, 1}; }

inline _PDF_OTHER_SETTINGS SampleOtherSettings() {
  _PDF_OTHER_SETTINGS r;
  r.MergeStr1 = "\"/in/a b.pdf\" \"/in/c.pdf\"";
  r.Length1 = static_cast<int>(r.MergeStr1->size());
  r.MergeStr2 = "\"/in/after.pdf\"";
  r.Length2 = static_cast<int>(r.MergeStr2->size());
  r.SplitByPage = 1;
  r.Stitch = 1;
  return r;
}

// The font name reads back as the digits of the font number: the file keeps
// only the number under that key.
inline _PDF_WATERMARK_ITEM SampleWatermarkItem() {
  _PDF_WATERMARK_ITEM r;
  r.Name = "Draft stamp";
  r.Type = 1;
  r.PageNoStyle = 4;
  r.TextValue = {.Text = "DRAFT",
                 .Font = "9",
                 .TextMode = 2,
                 .nFont = 9,
                 .FontSize = 48,
                 .FontColor = 0x0000FF,
                 .FontStyle = 3,
                 .Angle = 45.5,
                 .PosNo = 9,
                 .Unit = 2,
                 .Pos_X = 10.125,
                 .Pos_Y = -20.5,
                 .Margin1_X = 1,
                 .Margin1_Y = 2,
                 .Margin2_X = 3,
                 .Margin2_Y = 4};
  r.ImageValue = {.File = "/img/logo.png",
                  .FillWholePage = 1,
                  .KeepAspectRatio = 1,
                  .Width = 100.5,
                  .Height = 50.25,
                  .Angle = 90,
                  .PosNo = 5,
                  .Pos_X = 7,
                  .Pos_Y = 8,
                  .Margin_X = 9,
                  .Margin_Y = 10,
                  .Unit = 1};
  return r;
}

}  // namespace pdfsettings::testing
