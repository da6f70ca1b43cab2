/*
 * Turns the attachments of one parsed mail into files in the sender's folder. Each attachment is
 * looked up in the table, its name is shortened until the job paths built from it fit, and its
 * decoded content is written under a name still free there. The outcome goes into one
 * SavedAttachments, from which the mail intake builds its jobs, answers the sender or undoes the
 * whole save.
 */
#include "server/mail/AttachmentSave.h"

#include <algorithm>
#include <string_view>

#include "platform/files/FileMove.h"
#include "platform/files/SafePathComponent.h"
#include "server/core/jobs/JobRecord.h"
#include "server/core/log/ServerLog.h"
#include "server/mail/MailHeader.h"
#include "server/mail/MailLogText.h"
#include "server/mail/MimeAttachments.h"
#include "server/mail/MimeDecode.h"

namespace {

// An encoding other than the two named here passes the content through unchanged.
std::string Decode(std::string_view content, int encoding) {
  switch (encoding) {
    case kEncodingBase64:
      return DecodeBase64(content);
    case kEncodingQuotedPrintable:
      return DecodeQuotedPrintable(content);
    default:
      return std::string(content);
  }
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsTicketName(const std::string& name) { return AsciiLower(SplitFileExtension(name).second) == ".tik"; }

// Room kept in a job's paths beyond the saved name's stem: the "_k" that
// makes a name unique in the folder or among the results, and the longest
// ending a result gets in place of the extension.
constexpr std::size_t kUniqueRoom = 5;
// sizeof counts the terminating null too, hence the minus one: 15 bytes.
constexpr std::size_t kLongestResultEnding = sizeof "_searchable.pdf" - 1;
constexpr std::size_t kMaxKeptExtension = 16;

// Steps back over UTF-8 continuation bytes so that no character is split: "aé" (3 bytes) cut to 2
// becomes "a".
void CutUtf8(std::string& text, std::size_t max) {
  if (text.size() <= max) return;
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
}

}  // namespace

std::string FitAttachmentName(const std::string& name, std::size_t folderLength) {
  auto [stem, ext] = SplitFileExtension(name);
  // An ending this long is treated as part of the stem, so it can be cut like the rest.
  if (ext.size() > kMaxKeptExtension) {
    stem = name;
    ext.clear();
  }
  // With a 40-byte folder and ".pdf" this is 40 + 1 + 15 + 5 = 61, and the stem gets what remains
  // of kJobPathMax.
  const std::size_t taken = folderLength + 1 + std::max(ext.size(), kLongestResultEnding) + kUniqueRoom;
  // Checked before the subtraction below, which is unsigned and would wrap to a huge length.
  if (taken >= kJobPathMax) return {};
  CutUtf8(stem, kJobPathMax - taken);
  if (stem.empty()) return {};
  return stem + ext;
}

std::string SenderMailFolder(const std::string& inboxFolder, const std::string& senderAddress) {
  return platform::JoinPath(inboxFolder, platform::SenderFolderName(senderAddress));
}

SavedAttachments SaveMessageAttachments(const CAttachmentTable& table, int count, const std::string& userName,
                                        const std::string& senderAddress, const std::string& folder,
                                        const std::string& resultFolder) {
  SavedAttachments saved;
  count = std::min(count, table.Count());
  const std::size_t folderLength = std::max(folder.size(), resultFolder.size());
  for (int position = 0; position < count; ++position) {
    std::string name;
    std::string_view content;
    const int encoding = table.GetAttachment(position, name, content);
    g_pLog->WriteLine("Emailbox (" + EscapeLogValue(userName) + ") retrieved Email from " +
                      EscapeLogValue(senderAddress) + " : Attachment: " + EscapeLogValue(name));

    // The job's paths hold the folder as well: the name is cut to what is left.
    const std::string fitted = FitAttachmentName(name, folderLength);
    if (fitted.empty()) {
      g_pLog->WriteLine("Emailbox (" + EscapeLogValue(userName) + ") cannot save attachment " + EscapeLogValue(name) +
                        " from " + EscapeLogValue(senderAddress) + ": the folder leaves no room for its name");
      saved.refused.push_back(name);
      continue;
    }
    const auto [stem, ext] = SplitFileExtension(fitted);
    std::string path;
    const std::error_code ec =
        platform::WriteUniqueFile(folder, stem, ext, platform::UniqueNameStyle{}, Decode(content, encoding), path, 0600);
    if (ec) {
      g_pLog->WriteLine("Emailbox (" + EscapeLogValue(userName) + ") could not save attachment " +
                        EscapeLogValue(fitted) + " from " + EscapeLogValue(senderAddress) + ": " + ec.message());
      // One failure makes the intake delete everything listed in `all` and leave the mail in its
      // mailbox.
      ++saved.failed;
      continue;
    }
    const std::string finalName = BaseName(path);
    saved.all.push_back(finalName);
    // Compared with the name as mailed, so a shortened name is recorded too; EditMailedTicket uses
    // these pairs to correct the ticket's file references.
    if (finalName != name) {
      saved.renamedFrom.push_back(name);
      saved.renamedTo.push_back(finalName);
    }
    // A later ticket replaces an earlier one, which then remains only in `all`.
    if (IsTicketName(finalName))
      saved.ticket = finalName;
    else
      saved.documents.push_back(finalName);
  }
  return saved;
}
