// Mails written by Python's email package (make_mime_cases.py), names in
// every encoding it writes among them: every
// attachment saved into the sender's folder byte for byte as Python's own
// parser decodes it, under the name the case expects, and nothing elsewhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "server/mail/AttachmentSave.h"
#include "server/mail/MimeAttachments.h"
#include "server/mail/Pop3Message.h"
#include "server/mail/tests/MailTestSupport.h"
#include "testsupport/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Keys are paths relative to the root and values are whole contents, so trees in two different
// places compare equal when their files do. Only regular files count; an empty directory goes
// unseen.
Files FilesUnder(const fs::path& root) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = testsupport::ReadFile(entry.path());
  return files;
}

class MimePythonCases : public ::testing::TestWithParam<const char*> {
 protected:
  // The script runs once for all the parameters, since each case only reads its own folder under
  // "out". Its result is kept in made_ and asserted at the start of each test, so a failed script
  // shows as such and not as missing files.
  static void SetUpTestSuite() {
    cases_ = new testsupport::TempDir("mime-cases");
    const fs::path script = mailtest::SourceDir() / "server/mail/tests/make_mime_cases.py";
    made_ = testsupport::RunShell("/usr/bin/python3 " + testsupport::ShellQuote(script.string()) + " " +
                                  testsupport::ShellQuote((cases_->path() / "out").string())) == 0;
  }
  static void TearDownTestSuite() {
    delete cases_;
    cases_ = nullptr;
  }

  static testsupport::TempDir* cases_;
  static bool made_;
  mailtest::LogCapture log_;
};

testsupport::TempDir* MimePythonCases::cases_ = nullptr;
bool MimePythonCases::made_ = false;

TEST_P(MimePythonCases, SavedAttachmentsEqualWhatPythonDecodes) {
  ASSERT_TRUE(made_) << "make_mime_cases.py failed";
  const fs::path caseDir = cases_->path() / "out" / GetParam();
  CPop3Message message;
  message.SetText(testsupport::ReadFile(caseDir / "message.eml"));
  ASSERT_FALSE(message.GetText().empty());

  CAttachmentTable table;
  int count = 0;
  ASSERT_TRUE(ParseMimeParts(table, message, count));
  const Files expected = FilesUnder(caseDir / "expected");
  // The parser must count exactly the attachments Python wrote out; the count is handed on to the
  // saving step below.
  EXPECT_EQ(count, static_cast<int>(expected.size()));

  testsupport::TempDir root("mime-save");
  const std::string sender = ExtractAddress(message.GetReplyAddress());
  EXPECT_EQ(sender, "ann@example.org");
  // The sender's folder lies two levels below the temporary root, so a name that climbs out by a
  // level or two still lands where the last check looks.
  const std::string folder = SenderMailFolder((root.path() / "inbox").string(), sender);
  fs::create_directories(folder);
  const SavedAttachments saved = SaveMessageAttachments(table, count, "mailbox", sender, folder);
  EXPECT_EQ(saved.documents.size(), expected.size());

  Files inFolder;
  for (const auto& [name, bytes] : expected) inFolder["inbox/ann@example.org/" + name] = bytes;
  // Byte for byte, and nothing outside the sender's folder.
  EXPECT_EQ(FilesUnder(root.path()), inFolder);
}

INSTANTIATE_TEST_SUITE_P(Cases, MimePythonCases, ::testing::Values("mixed", "duplicates", "traversal", "encodings", "forwarded", "single-part"));

}  // namespace
