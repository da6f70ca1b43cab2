/*
 * Checks connections, statements and the text helpers around them, mostly against a live ODBC
 * driver. The fixture opens a private data source and creates an empty probe table for each test,
 * which then writes through bound parameters and reads the rows back through Statement. The tests
 * outside the fixture cover failed and repeated opening, the quoting of connection attributes, the
 * splitting of SQL scripts and the choice of the ini folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/odbc/DataSources.h"
#include "platform/odbc/OdbcConnection.h"
#include "platform/odbc/OdbcError.h"
#include "platform/odbc/tests/TestDataSource.h"

namespace platform::odbc {
namespace {

using testing::TestDataSource;

class OdbcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_.Open(source_.ConnectionString());
    // On PostgreSQL the tests of one process share a database, so the table of the test before may
    // still be there.
    connection_.Execute("DROP TABLE IF EXISTS probe");
    connection_.Execute("CREATE TABLE probe (id BIGINT, name TEXT, amount BIGINT)");
  }

  // Declared before connection_ and so destroyed after it: the connection is gone before the
  // folder with its ini files and database is removed.
  TestDataSource source_;
  Connection connection_;
};

TEST_F(OdbcTest, TextIntegerAndNullRoundTripAsBoundValues) {
  // Longer than the 4096-byte buffer in ReadRow, so reading it back takes three parts. With the
  // two-byte letter added below it has 10002 bytes, and the last part holds 1812.
  const std::string longText(10000, 'x');
  // The pairs cover quotes and a percent sign, multi-byte text, an integer beyond 32 bits, the
  // largest 64-bit integer, SQL inside a value, and empty text next to NULL, which must stay
  // distinct.
  const std::vector<std::pair<Value, Value>> rows = {
      {std::string("O'Brien's 100% file"), std::int64_t{1}},
      {std::string("Grüße/Ærø/日本語 ✓"), std::int64_t{-9000000000}},
      {std::string(""), Null{}},
      {Null{}, std::int64_t{9223372036854775807}},
      {std::string("'; DROP TABLE probe; --"), std::int64_t{0}},
      {longText + "é", std::int64_t{2}},
  };
  std::int64_t id = 0;
  Statement insert = connection_.Prepare("INSERT INTO probe (id, name, amount) VALUES (?, ?, ?)");
  // The ids rise in insertion order, so ORDER BY id returns the rows in the order of the vector.
  for (const auto& [name, amount] : rows) insert.Execute({++id, name, amount});

  Statement select = connection_.Prepare("SELECT id, name, amount FROM probe ORDER BY id");
  select.Execute();
  for (const auto& [name, amount] : rows) {
    ASSERT_TRUE(select.Fetch());
    SCOPED_TRACE(*select.GetInt(0));
    if (const auto* text = std::get_if<std::string>(&name))
      EXPECT_EQ(select.GetString("name"), *text);
    else
      EXPECT_TRUE(select.IsNull(1));
    // The upper-case name also checks that columns are found regardless of case.
    if (const auto* number = std::get_if<std::int64_t>(&amount))
      EXPECT_EQ(select.GetInt("AMOUNT"), *number);
    else
      EXPECT_EQ(select.GetInt(2), std::nullopt);
  }
  EXPECT_FALSE(select.Fetch());
}

TEST_F(OdbcTest, TextIsStoredAsUtf8CharactersNotAsBytes) {
  // A round trip alone would not notice text that was widened byte by byte
  // on the way in and narrowed again on the way out.
  connection_.Execute("INSERT INTO probe (id, name) VALUES (1, ?)", {std::string("Grüße 日本")});
  Statement select = connection_.Prepare("SELECT LENGTH(name) FROM probe WHERE name = ?");
  select.Execute({std::string("Grüße 日本")});
  ASSERT_TRUE(select.Fetch());
  // The text has 8 characters in 14 bytes, so a column filled byte by byte would answer 14.
  EXPECT_EQ(select.GetInt(0), 8);
}

TEST_F(OdbcTest, BytesThatAreNoUtf8AreKeptOrRefusedNeverAltered) {
  // File names on Linux are bytes; one that is no UTF-8 must not come back
  // as a different name. SQLite keeps it, PostgreSQL refuses it.
  const std::string name = "/in/caf\xe9 \xff\xfe.pdf";
  // Both outcomes pass. A refusal must carry an SQLSTATE and ends the test; after an accepted
  // insert the name must come back byte for byte.
  try {
    connection_.Execute("INSERT INTO probe (id, name) VALUES (1, ?)", {name});
  } catch (const OdbcError& e) {
    EXPECT_FALSE(e.SqlState().empty()) << e.what();
    return;
  }
  Statement select = connection_.Prepare("SELECT name FROM probe WHERE id = 1");
  select.Execute();
  ASSERT_TRUE(select.Fetch());
  EXPECT_EQ(select.GetString(0), name);
}

TEST_F(OdbcTest, MarkersMatchValuesExactlyNotByPattern) {
  // As a pattern, "a%" would match "ab" as well. The second row is there to make such a match show
  // up as a second fetched row.
  connection_.Execute("INSERT INTO probe (id, name) VALUES (1, ?), (2, ?)", {std::string("a%"), std::string("ab")});
  Statement select = connection_.Prepare("SELECT id FROM probe WHERE name = ?");
  select.Execute({std::string("a%")});
  ASSERT_TRUE(select.Fetch());
  EXPECT_EQ(select.GetInt(0), 1);
  EXPECT_FALSE(select.Fetch());
}

TEST_F(OdbcTest, RowCountTellsHowManyRowsChanged) {
  connection_.Execute("INSERT INTO probe (id) VALUES (1), (2), (3)");
  EXPECT_EQ(connection_.Execute("DELETE FROM probe WHERE id >= ?", {std::int64_t{2}}), 2);
  // A DELETE that touches no row must give 0 and not an error, although ODBC may answer it with
  // SQL_NO_DATA.
  EXPECT_EQ(connection_.Execute("DELETE FROM probe WHERE id = ?", {std::int64_t{99}}), 0);
}

TEST_F(OdbcTest, StatementRunsAgainAfterItsResultWasLeftOpen) {
  connection_.Execute("INSERT INTO probe (id) VALUES (1), (2)");
  Statement select = connection_.Prepare("SELECT id FROM probe WHERE id >= ? ORDER BY id");
  select.Execute({std::int64_t{1}});
  ASSERT_TRUE(select.Fetch());
  // The first run still has an unread row here, so Execute has to close the open cursor before it
  // can bind and run again.
  select.Execute({std::int64_t{2}});
  ASSERT_TRUE(select.Fetch());
  EXPECT_EQ(select.GetInt(0), 2);
  EXPECT_EQ(select.ColumnCount(), 1);
  EXPECT_EQ(select.ColumnIndex("ID"), 0);
  EXPECT_EQ(select.ColumnIndex("nothing"), -1);
}

TEST_F(OdbcTest, RollbackDiscardsAndCommitKeeps) {
  connection_.BeginTransaction();
  connection_.Execute("INSERT INTO probe (id) VALUES (1)");
  connection_.Rollback();
  connection_.BeginTransaction();
  connection_.Execute("INSERT INTO probe (id) VALUES (2)");
  connection_.Commit();
  Statement select = connection_.Prepare("SELECT id FROM probe");
  select.Execute();
  ASSERT_TRUE(select.Fetch());
  // The single row with id 2 proves both halves: the rolled-back 1 is gone and the committed 2 is
  // there.
  EXPECT_EQ(select.GetInt(0), 2);
  EXPECT_FALSE(select.Fetch());
}

TEST_F(OdbcTest, MisuseAndBadStatementsThrowWithTheDriversDiagnostic) {
  try {
    connection_.Execute("SELECT x FROM no_such_table");
    FAIL() << "no error";
  } catch (const OdbcError& e) {
    // An SQLSTATE has five characters. The table name in the message shows that the driver's own
    // text got through.
    EXPECT_EQ(e.SqlState().size(), 5u) << e.what();
    EXPECT_NE(std::string(e.what()).find("no_such_table"), std::string::npos) << e.what();
  }

  connection_.Execute("INSERT INTO probe (id, name) VALUES (1, 'abc')");
  Statement select = connection_.Prepare("SELECT id, name FROM probe");
  EXPECT_THROW((void)select.Fetch(), OdbcError);  // not run yet
  select.Execute();
  EXPECT_THROW((void)select.GetString(0), OdbcError);  // no current row yet
  ASSERT_TRUE(select.Fetch());
  EXPECT_THROW((void)select.GetInt(1), OdbcError);  // "abc" is no number
  // The query has two columns, so 2 is the first index out of range.
  EXPECT_THROW((void)select.GetString(2), OdbcError);
  EXPECT_THROW((void)select.GetString("nothing"), OdbcError);
}

TEST_F(OdbcTest, StatementOutlivingItsConnectionStaysUsable) {
  connection_.Execute("INSERT INTO probe (id) VALUES (7)");
  Statement select = connection_.Prepare("SELECT id FROM probe");
  // The statement shares ownership of the connection through its handle. Close therefore stops new
  // work on connection_, but the prepared statement can still run.
  connection_.Close();
  EXPECT_FALSE(connection_.IsOpen());
  EXPECT_THROW((void)connection_.Prepare("SELECT 1"), OdbcError);
  select.Execute();
  ASSERT_TRUE(select.Fetch());
  EXPECT_EQ(select.GetInt(0), 7);
}

TEST(OdbcConnect, MissingOrBrokenDataSourceThrowsWithItsDiagnostic) {
  // Its constructor writes the ini files and points the environment at them, so it is needed
  // although neither case uses its working data source.
  TestDataSource source;
  struct Case {
    std::string connectionString;
    std::string sqlState;
  };
  // The first name has no entry in the ini file; the second has one whose driver library does not
  // exist. A failed Open must leave the connection closed in both cases.
  for (const Case& c : {Case{"DSN=no_such_source;", "IM002"}, Case{"DSN=quorbis_broken;", "01000"}}) {
    Connection connection;
    try {
      connection.Open(c.connectionString);
      FAIL() << c.connectionString << " opened";
    } catch (const OdbcError& e) {
      EXPECT_FALSE(connection.IsOpen());
      EXPECT_NE(std::string(e.what()).find("cannot connect"), std::string::npos);
      EXPECT_FALSE(e.SqlState().empty()) << e.what();
    }
  }
}

TEST(OdbcConnect, ReopeningReplacesTheConnection) {
  TestDataSource source;
  Connection connection;
  connection.Open(source.ConnectionString());
  // There is deliberately no Close in between: Open itself has to deal with the connection already
  // held.
  connection.Open(source.ConnectionString());
  EXPECT_TRUE(connection.IsOpen());
  EXPECT_FALSE(connection.DbmsName().empty());
}

TEST(ConnectionAttribute, BracesValuesThatWouldBreakTheString) {
  // Braces are expected around a value with a semicolon, a closing brace or a leading blank, and a
  // closing brace inside is doubled: x}y becomes {x}}y}. Plain and empty values stay bare.
  const struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"", "PWD=;"},          {"quorbis", "PWD=quorbis;"},   {"a;DSN=other", "PWD={a;DSN=other};"},
      {"x}y", "PWD={x}}y};"}, {" padded", "PWD={ padded};"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConnectionAttribute("PWD", c.value), c.expected) << c.value;
}

TEST(SplitSqlScript, SplitsAtSemicolonsOutsideQuotesAndDropsComments) {
  // The script holds semicolons in a comment and in a quoted default, a doubled quote followed by
  // two dashes inside a text, a lone semicolon and a last statement without one. Three statements
  // must remain.
  const auto statements = SplitSqlScript(
      "-- heading; with a semicolon\n"
      "CREATE TABLE a (x TEXT DEFAULT ';');\n"
      "\n"
      "INSERT INTO a VALUES ('it''s -- not a comment');  -- trailing\n"
      "  ;\n"
      "SELECT 1");
  ASSERT_EQ(statements.size(), 3u);
  EXPECT_EQ(statements[0], "CREATE TABLE a (x TEXT DEFAULT ';')");
  EXPECT_EQ(statements[1], "INSERT INTO a VALUES ('it''s -- not a comment')");
  EXPECT_EQ(statements[2], "SELECT 1");
}

TEST(UseSystemDataSources, PointsAtTheSystemFolderUnlessAlreadySet) {
  setenv("QUORBIS_SYSTEM_DIR", "/srv/quorbis-system", 1);
  // The environment belongs to the whole process, so both variables are cleared first; a
  // TestDataSource made earlier may have set them. One made later sets them again itself.
  unsetenv("ODBCSYSINI");
  unsetenv("ODBCINI");
  UseSystemDataSources();
  EXPECT_STREQ(std::getenv("ODBCSYSINI"), "/srv/quorbis-system/odbc");
  EXPECT_STREQ(std::getenv("ODBCINI"), "/srv/quorbis-system/odbc/odbc.ini");

  // Values that are already set must survive the call unchanged.
  setenv("ODBCSYSINI", "/etc/operator", 1);
  setenv("ODBCINI", "/etc/operator/odbc.ini", 1);
  UseSystemDataSources();
  EXPECT_STREQ(std::getenv("ODBCSYSINI"), "/etc/operator");
  EXPECT_STREQ(std::getenv("ODBCINI"), "/etc/operator/odbc.ini");
}

}  // namespace
}  // namespace platform::odbc
