/*
 * Checks the functions that read a POP3 server's replies, with plain strings and no connection:
 * the status line, the STAT, LIST and UIDL contents, the end of a multi-line reply and the dots
 * added in transit. The three parsers are run over tables of good and bad input, which also fix
 * what the caller's variables hold afterwards. The list parsers get the content without status
 * line and dot line, as FindMultiLineEnd marks it off.
 */
#include "server/mail/Pop3Reply.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The three characters must stand at the very start: a leading space, a cut "+O" or an "+OK" later
// in the line does not count.
TEST(Pop3Reply, StatusLineIsPositiveOnlyWithOkInAnyCase) {
  EXPECT_TRUE(pop3::IsPositiveReply("+OK"));
  EXPECT_TRUE(pop3::IsPositiveReply("+ok Dovecot ready."));
  EXPECT_TRUE(pop3::IsPositiveReply("+oK"));
  EXPECT_FALSE(pop3::IsPositiveReply("-ERR +OK"));
  EXPECT_FALSE(pop3::IsPositiveReply("+O"));
  EXPECT_FALSE(pop3::IsPositiveReply(" +OK"));
  EXPECT_FALSE(pop3::IsPositiveReply(""));
}

// The text is found in any case, but not when it begins at the first character, where a reply has
// its "+" or "-".
TEST(Pop3Reply, TimeoutProtectionCountsOnlyAfterTheFirstCharacter) {
  EXPECT_TRUE(pop3::MentionsTimeoutProtection("-ERR TimeoutProtection active"));
  EXPECT_TRUE(pop3::MentionsTimeoutProtection("-timeoutprotection"));
  EXPECT_FALSE(pop3::MentionsTimeoutProtection("timeoutprotection"));
  EXPECT_FALSE(pop3::MentionsTimeoutProtection("-ERR no such message"));
}

// The count and size of a row matter only when ok is true.
struct StatCase {
  const char* reply;
  bool ok;
  int count;
  long long size;
};

TEST(Pop3Reply, StatReplyGivesCountAndSize) {
  // A blank or tab must follow "+OK" and a sign is refused. 2147483648 is one more than a 32-bit
  // int holds, and the size of twenty digits is beyond 64 bits; both fail instead of wrapping
  // round. Text after the size is ignored.
  const StatCase cases[] = {
      {"+OK 3 1200", true, 3, 1200},
      {"+OK\t0\t0", true, 0, 0},
      {"+OK 2 340 octets", true, 2, 340},
      {"+OK 1 5000000000", true, 1, 5000000000LL},  // a mailbox above 4 GB
      {"+ok 2 340", false, 0, 0},                   // this reader wants "+OK" exactly
      {"+OK 3", false, 0, 0},                       // ends before the size
      {"+OK", false, 0, 0},
      {"+OK3 1200", false, 0, 0},
      {"+OK -3 1200", false, 0, 0},
      {"+OK 2147483648 1", false, 0, 0},  // count beyond int
      {"+OK 1 99999999999999999999", false, 0, 0},
  };
  for (const StatCase& c : cases) {
    // A value no reply could give, so an untouched variable can be told from one set to 0.
    int count = -7;
    std::int64_t size = -7;
    EXPECT_EQ(pop3::ParseStatReply(c.reply, count, size), c.ok) << c.reply;
    if (c.ok) {
      EXPECT_EQ(count, c.count) << c.reply;
      EXPECT_EQ(size, c.size) << c.reply;
    } else {
      EXPECT_EQ(count, -7) << c.reply;  // nothing half-read is handed out
    }
  }
}

struct ListCase {
  std::string content;
  bool ok;
  std::vector<std::uint32_t> sizes;
};

TEST(Pop3Reply, ListReplyGivesSizesInListingOrder) {
  // Message numbers must run 1, 2, 3 without a gap, since a size is later found by its place in
  // the vector: sizes[0] belongs to message 1. One bad line refuses the whole listing.
  const ListCase cases[] = {
      {"1 120\r\n2 4000\r\n", true, {120, 4000}},
      {"", true, {}},
      {"1\t120 extra text\r\n", true, {120}},
      {"1 4294967295\r\n", true, {4294967295u}},
      {"1 4294967296\r\n", false, {}},  // beyond a 32-bit size
      {"2 120\r\n", false, {}},         // not message 1
      {"1 120\r\n3 50\r\n", false, {}},
      {"1 120\r\n\r\n", false, {}},
      {"1 12x\r\n", false, {}},
      {"1 120", false, {}},  // a line without its end
      {"one 120\r\n", false, {}},
  };
  for (const ListCase& c : cases) {
    // The 99 must be gone after a good reply, even an empty one, which gives an empty vector.
    std::vector<std::uint32_t> sizes{99};
    EXPECT_EQ(pop3::ParseListReply(c.content, sizes), c.ok) << c.content;
    if (c.ok) {
      EXPECT_EQ(sizes, c.sizes) << c.content;
    }
  }
}

TEST(Pop3Reply, UidlReplyGivesIdsInListingOrder) {
  struct UidlCase {
    std::string content;
    bool ok;
    std::vector<std::string> ids;
  };
  // An id has 1 to 70 characters, none of them a blank or a control character. A blank after the
  // id is dropped, as in the "abc" case, but a second word refuses the listing.
  const UidlCase cases[] = {
      {"1 whqtswO00WBw418f9t5JxYwZ\r\n2 QhdPYR:00WBw1Ph7x7\r\n",
       true,
       {"whqtswO00WBw418f9t5JxYwZ", "QhdPYR:00WBw1Ph7x7"}},
      {"", true, {}},
      {"1\tabc \r\n", true, {"abc"}},
      {"1 " + std::string(70, 'x') + "\r\n", true, {std::string(70, 'x')}},
      {"1 " + std::string(71, 'x') + "\r\n", false, {}},  // longer than an id may be
      {"1 \r\n", false, {}},
      {"1 a b\r\n", false, {}},
      {"1 a\x01\r\n", false, {}},
      {"2 a\r\n", false, {}},  // not message 1
      {"1 a", false, {}},      // a line without its end
  };
  for (const UidlCase& c : cases) {
    std::vector<std::string> ids{"old"};
    EXPECT_EQ(pop3::ParseUidlReply(c.content, ids), c.ok) << c.content;
    if (c.ok) {
      EXPECT_EQ(ids, c.ids) << c.content;
    }
  }
}

TEST(Pop3Reply, MultiLineEndIsTheDotLineAtALineStart) {
  // Data as it follows the status line.
  auto end = pop3::FindMultiLineEnd(".\r\n");
  // The start of the data counts as a line start, because the status line's CR LF came just before
  // it. An empty listing therefore ends at once, with no content.
  ASSERT_TRUE(end);
  EXPECT_EQ(end->contentEnd, 0u);
  EXPECT_EQ(end->replyEnd, 3u);

  end = pop3::FindMultiLineEnd("a\r\n.\r\nnext");
  ASSERT_TRUE(end);
  // The dot stands at position 3 and its line ends before position 6, so "next" is left out of the
  // reply.
  EXPECT_EQ(end->contentEnd, 3u);  // the last line keeps its CR LF
  EXPECT_EQ(end->replyEnd, 6u);

  EXPECT_FALSE(pop3::FindMultiLineEnd("a\r\n..\r\n"));  // a stuffed dot line
  EXPECT_FALSE(pop3::FindMultiLineEnd("a\r\n.x\r\n"));
  EXPECT_FALSE(pop3::FindMultiLineEnd("a\r\n.\r"));
  EXPECT_FALSE(pop3::FindMultiLineEnd(""));
  // A later look that starts just before what was searched still finds a
  // terminator split over two receives.
  end = pop3::FindMultiLineEnd("abc\r\n.\r\n", 2);
  // The search starts at position 2, before the CR LF that makes the dot a line start; from the
  // dot itself that could not be seen. The positions still count from the start of the data, not
  // from the search: the dot is at 5.
  ASSERT_TRUE(end);
  EXPECT_EQ(end->contentEnd, 5u);
}

TEST(Pop3Reply, UnstuffingRemovesOneDotAtEachLineStart) {
  // Just one dot goes from each line: "..." keeps two, a lone dot leaves an empty line, and the
  // dot inside "no.dot" stays. The closing dot line must be cut off beforehand, or it would turn
  // into an empty line of the message.
  EXPECT_EQ(pop3::UnstuffMessage("..x\r\n.\r\n...\r\nno.dot\r\n"), ".x\r\n\r\n..\r\nno.dot\r\n");
  EXPECT_EQ(pop3::UnstuffMessage(".."), ".");
  EXPECT_EQ(pop3::UnstuffMessage("a\0b\r\n..c"s), "a\0b\r\n.c"s);  // NUL bytes kept
  EXPECT_EQ(pop3::UnstuffMessage(""), "");
}

}  // namespace
