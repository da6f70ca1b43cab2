/*
 * Checks who answers a message box: a responder first, then a presenter, and with neither the
 * default button, with the text sent to a sink. These hooks outlast a test, so each test resets
 * its own.
 */
#include "platform/base/MessageBox.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;

// Without a default-button flag the first button answers; kMbDefButton2 on a yes/no box gives No.
TEST(MessageBox, UnattendedAnswersWithDefaultButtonAndLogsText) {
  struct Case {
    unsigned type;
    int expected;
  };
  const Case cases[] = {
      {kMbOk, kIdOk},
      {kMbYesNo | kMbIconQuestion, kIdYes},
      {kMbYesNo | kMbDefButton2, kIdNo},
      {kMbYesNoCancel | kMbDefButton3, kIdCancel},
      {kMbOkCancel | kMbDefButton2, kIdCancel},
      {kMbRetryCancel, kIdRetry},
  };
  std::vector<std::string> lines;
  SetUnattendedSink([&](const std::string& l) { lines.push_back(l); });
  for (const auto& c : cases) EXPECT_EQ(ShowMessageBox("text", "Caption", c.type), c.expected) << c.type;
  SetUnattendedSink(nullptr);
  ASSERT_EQ(lines.size(), std::size(cases));
  EXPECT_NE(lines[0].find("Caption: text"), std::string::npos);
}

// The presenter is set throughout but counts one call, since the responder took the first box.
TEST(MessageBox, ResponderScriptsAnswersBeforeAnyPresenter) {
  int presented = 0;
  SetMessageBoxPresenter([&](const MessageBoxRequest&) {
    ++presented;
    return kIdOk;
  });
  std::vector<MessageBoxRequest> seen;
  SetMessageBoxResponder([&](const MessageBoxRequest& r) {
    seen.push_back(r);
    return kIdNo;
  });
  EXPECT_EQ(ShowMessageBox("Quit?", "Warning", kMbYesNo), kIdNo);
  SetMessageBoxResponder(nullptr);
  EXPECT_EQ(ShowMessageBox("Shown", "Caption"), kIdOk);
  SetMessageBoxPresenter(nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, "Warning");
  EXPECT_EQ(presented, 1);
}
