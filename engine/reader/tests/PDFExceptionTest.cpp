/*
 * Checks that the engine's throwing helpers write one line to the current error log and then throw
 * C_PDF_Exception with the internal error code. The log and the support address are global state:
 * a log object installs itself when constructed, and the address is set before a throw and cleared
 * afterwards. CodeOf turns the outcome of a call into a number that the tests compare.
 */
#include "engine/reader/EngineErrorLog.h"
#include "engine/reader/PDFException.h"
#include "engine/reader/tests/RecordingErrorLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands for a log that cannot write. The destructor installs no log at all and does not restore
// an earlier one, so two logs must not be nested.
class ThrowingLog : public CEngineErrorLog {
 public:
  ThrowingLog() { SetEngineErrorLog(this); }
  ~ThrowingLog() override { SetEngineErrorLog(nullptr); }
  void Write(std::string_view) override { throw std::runtime_error("disk full"); }
};

// Returns 999 when nothing is thrown. Exceptions of other types pass through, so a
// std::runtime_error escaping from the log would fail the test.
template <typename F>
int CodeOf(F throwing) {
  try {
    throwing();
  } catch (C_PDF_Exception e) {
    return e.code;
  }
  return 999;
}

TEST(PDFException, ThrowersLogTheirLineThenThrowInternal) {
  struct Case {
    void (*thrower)();
    const char* address;
    const char* line;
  };
  const Case cases[] = {
      {[] { ThrowFatalInternalError(10); }, "", "Error:InternalError=Fatal Internal Error #10. Please report to "},
      {[] { ThrowFatalInternalError(8); }, "help@example.org",
       "Error:InternalError=Fatal Internal Error #8. Please report to help@example.org"},
      {[] { ThrowInternalError(29, "RTF writer failed"); }, "ops@example.org",
       "Error: RTF writer failed #29. Please report to ops@example.org"},
      {[] { ThrowOCRInternalError(3); }, "",
       "Error:InternalError_OCR=Optical Character Recognition Subsystem - Internal Error #3. Please report to "},
  };
  for (const Case& c : cases) {
    // A new log for each case keeps the count at one line.
    RecordingErrorLog log;
    SetSupportAddress(c.address);
    EXPECT_EQ(CodeOf(c.thrower), PDF_ERR_INTERNAL);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], c.line);
  }
  // The address outlives the test, and the expected line in the next one ends right after "report
  // to ".
  SetSupportAddress("");
}

TEST(PDFException, CallerTextOfAnyLengthIsKeptWhole) {
  RecordingErrorLog log;
  const std::string longText(100000, 'x');
  EXPECT_EQ(CodeOf([&] { ThrowInternalError(29, longText); }), PDF_ERR_INTERNAL);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Error: " + longText + " #29. Please report to ");
}

TEST(PDFException, FailingLogStillThrowsAndMissingLogIsSilent) {
  {
    ThrowingLog log;
    EXPECT_EQ(CodeOf([] { ThrowFatalInternalError(17); }), PDF_ERR_INTERNAL);
  }
  // The inner block has ended, so the log's destructor has already removed it.
  EXPECT_EQ(EngineErrorLog(), nullptr);
  EXPECT_EQ(CodeOf([] { ThrowFatalInternalError(17); }), PDF_ERR_INTERNAL);
}

TEST(PDFException, CodeComesBackAsThrown) {
  for (int code : {PDF_ERR_OBJECT_NOT_FOUND, PDF_ERR_DAMAGED_FILE, PDF_ERR_PASSWORD_REQUIRED,
                   PDF_ERR_ENCRYPTION_UNSUPPORTED, PDF_ERR_NOT_PERMITTED, PDF_ERR_FONT_MISSING}) {
    EXPECT_EQ(CodeOf([code] { throw C_PDF_Exception(code); }), code);
  }
}

}  // namespace
