#pragma once
// Saving a mail's attachments into its sender's folder: decoded, each under
// a name that is new in that folder, so nothing already there is overwritten.

#include <cstddef>
#include <string>
#include <vector>

class CAttachmentTable;

struct SavedAttachments {
  // The final names of the saved attachments that are not tickets, in name order.
  std::vector<std::string> documents;
  // The final name of the last saved ".tik" attachment in name order; empty
  // when there is none.
  std::string ticket;
  // Attachments saved under another name because the folder already held
  // their own: the name each came with, and beside it the name it got.
  std::vector<std::string> renamedFrom;
  std::vector<std::string> renamedTo;
  // Every name saved, tickets included, in name order; and how many
  // attachments could not be saved.
  std::vector<std::string> all;
  int failed = 0;
  // Attachments not saved because no name of theirs fits the folder.
  std::vector<std::string> refused;
};

// `name` cut so that a job's paths in a folder of `folderLength` bytes keep
// within the path limit with room for a unique suffix and the longest result
// ending; the extension (when short) stays. Empty when nothing of the stem fits.
[[nodiscard]] std::string FitAttachmentName(const std::string& name, std::size_t folderLength);

// The folder for a sender's mailed files inside the inbox folder: the sender
// address made one safe path component.
[[nodiscard]] std::string SenderMailFolder(const std::string& inboxFolder, const std::string& senderAddress);

// Saves the first `count` attachments of `table` into `folder`, logging one
// line per attachment with the account's user name and the sender. Names are
// cut to fit the longer of `folder` and `resultFolder` (FitAttachmentName). A
// name taken in the folder becomes the first free "stem_j.ext" (j = 0, 1,
// ...). An attachment that cannot be written in full leaves no file and is
// neither a document nor the ticket; the others are still saved.
SavedAttachments SaveMessageAttachments(const CAttachmentTable& table, int count, const std::string& userName,
                                        const std::string& senderAddress, const std::string& folder,
                                        const std::string& resultFolder = {});
