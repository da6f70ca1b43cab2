#pragma once
// Sender authorisation: the senders allowed to mail documents to the server,
// and those refused, kept between runs in the sender-list document
// "EmailAuthorization" of the configuration folder.
//
// A key is a sender address exactly as the intake compares it, or a domain
// entry "*@domain" standing for every address of that domain. Keys compare
// byte by byte with case.

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr char kSenderAllowed[] = "Allowed";
inline constexpr char kSenderRejected[] = "Rejected";

// The sender lists, shared by the intake thread (checks) and the window's
// thread (loads and saves): every operation takes the list's own lock.
class CEmailList {
 public:
  using Entries = std::map<std::string, std::string>;

  // Enters `key` with `status` unless it is present: the first entry wins.
  // True when it was entered.
  bool Insert(const std::string& key, const std::string& status);
  [[nodiscard]] std::optional<std::string> Find(const std::string& key) const;
  [[nodiscard]] Entries Snapshot() const;
  // Replaces every entry and marks the list as read from its document.
  void ReplaceLoaded(Entries entries);
  // The list was read (or found missing) since the process started: only
  // then may it be written back, so a run without authorisation never
  // replaces the stored lists with an empty one.
  [[nodiscard]] bool WasLoaded() const;
  void Clear();

 private:
  mutable std::mutex m_mutex;
  Entries m_entries;
  bool m_bLoaded = false;
};

extern CEmailList g_senderList;

// The document's text for `entries`, byte for byte as both its writers make it.
[[nodiscard]] std::string BuildEmailAuthXml(const CEmailList::Entries& entries);
// The same document from the two lists in the order given (the sender-list
// window writes its lists as they stand, duplicates included).
[[nodiscard]] std::string BuildEmailAuthXml(const std::vector<std::string>& allowed,
                                            const std::vector<std::string>& rejected);

// One entry of the document: its list ("Allowed" or "Rejected") and its text.
using EmailAuthItem = std::pair<std::string, std::string>;
// Every entry of the document's "Allowed" and "Rejected" children in
// document order, duplicates kept. False when the text is no well-formed
// document (one without a root element included).
bool ParseEmailAuthItems(std::string_view text, std::vector<EmailAuthItem>& items);

// Reads the entries of the document's "Allowed" and "Rejected" children into
// `entries` (the first entry of a key wins). Every other element is ignored.
// False when the text is no well-formed document (one without a root
// element included).
bool ParseEmailAuthXml(std::string_view text, CEmailList::Entries& entries);

// "<systemDir>/TarnwellQuorbis/EmailAuthorization".
[[nodiscard]] std::string EmailAuthorizationPath(const std::string& systemDir);

// Refills g_senderList from the document; a missing document leaves it
// empty. A document that cannot be read leaves it empty and not loaded (so
// no save replaces the stored lists with an empty one) and is reported in
// the error log.
void LoadEmailAuthorization(const std::string& systemDir);
// Writes g_senderList to the document (replaced atomically) when it was
// loaded in this process; otherwise the stored lists stay as they are. A
// document that cannot be written is left alone.
void SaveEmailAuthorization(const std::string& systemDir);

// True when `sender` may mail documents: its domain entry decides when there
// is one, else its own entry. An unknown sender is entered as rejected. A
// refused sender gets the rejection mail (a failure of it is ignored).
bool CheckSender(const std::string& sender);
