#include "server/mail/AttachmentSave.h"

#include <algorithm>
#include <string_view>

#include "platform/files/FileMove.h"
#include "platform/files/SafePathComponent.h"
#include "server/core/log/ServerLog.h"
#include "server/mail/MailHeader.h"
#include "server/mail/MailLogText.h"
#include "server/mail/MimeAttachments.h"
#include "server/mail/MimeDecode.h"

namespace {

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

}  // namespace

std::string SenderMailFolder(const std::string& inboxFolder, const std::string& senderAddress) {
  return platform::JoinPath(inboxFolder, platform::SenderFolderName(senderAddress));
}

SavedAttachments SaveMessageAttachments(const CAttachmentTable& table, int count, const std::string& userName,
                                        const std::string& senderAddress, const std::string& folder) {
  SavedAttachments saved;
  count = std::min(count, table.Count());
  for (int position = 0; position < count; ++position) {
    std::string name;
    std::string_view content;
    const int encoding = table.GetAttachment(position, name, content);
    g_pLog->WriteLine("Emailbox (" + EscapeLogValue(userName) + ") retrieved Email from " +
                      EscapeLogValue(senderAddress) + " : Attachment: " + EscapeLogValue(name));

    const auto [stem, ext] = SplitFileExtension(name);
    std::string path;
    const std::error_code ec =
        platform::WriteUniqueFile(folder, stem, ext, platform::UniqueNameStyle{}, Decode(content, encoding), path);
    if (ec) {
      g_pLog->WriteLine("Emailbox (" + EscapeLogValue(userName) + ") could not save attachment " +
                        EscapeLogValue(name) + " from " + EscapeLogValue(senderAddress) + ": " + ec.message());
      ++saved.failed;
      continue;
    }
    const std::string finalName = BaseName(path);
    saved.all.push_back(finalName);
    if (finalName != name) {
      saved.renamedFrom.push_back(name);
      saved.renamedTo.push_back(finalName);
    }
    if (IsTicketName(finalName))
      saved.ticket = finalName;
    else
      saved.documents.push_back(finalName);
  }
  return saved;
}
