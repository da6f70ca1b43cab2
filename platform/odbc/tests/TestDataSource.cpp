/*
 * Prepares the databases the tests run on. A TestDataSource writes driver and data source ini
 * files to a temporary folder and points ODBCSYSINI and ODBCINI at it; SQLite keeps its database
 * file there, while PostgreSQL uses a per-process database on a server described by a state file.
 * OwnPostgres runs a separate server through scripts and announces it in QUORBIS_PG_STATE, so it
 * must exist before the data source that is to use it. These variables are process-wide, and the
 * data source made last decides where the ini variables point.
 */
#include "platform/odbc/tests/TestDataSource.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/odbc/DataSources.h"
#include "platform/odbc/OdbcConnection.h"
#include "testsupport/TestSupport.h"

// The PostgreSQL driver loses a few bytes on some failed statements; that is
// the driver's, not ours, and would otherwise fail every leak check.
extern "C" const char* __lsan_default_suppressions() { return "leak:psqlodbcw.so\n"; }

namespace platform::odbc::testing {
namespace {

constexpr const char* kSqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr const char* kPostgresDriver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";

std::map<std::string, std::string> ReadPostgresState() {
  const char* env = std::getenv("QUORBIS_PG_STATE");
  // A variable that is set but empty counts as unset.
  const std::string path = env && *env ? env : QUORBIS_TEST_PG_STATE;
  std::map<std::string, std::string> values = testsupport::ReadPeerState(path);
  if (values.empty()) throw std::runtime_error("cannot read " + path + ": start scripts/peers/postgres-start " + path);
  return values;
}

// One database per test process on the shared server, so test programs
// running side by side never see each other's rows.
std::string PostgresDatabaseFor(const std::string& adminConnection) {
  // The static is initialized once, so the first call creates the database and later calls just
  // return its name. If creation throws, the next call tries again. A database left by an earlier
  // process with the same id is dropped first.
  static const std::string name = [&] {
    std::string db = "quorbis_test_" + std::to_string(getpid());
    Connection admin;
    admin.Open(adminConnection);
    admin.Execute("DROP DATABASE IF EXISTS " + db);
    // PostgreSQL accepts an encoding that differs from the template's only with template0.
    admin.Execute("CREATE DATABASE " + db + " ENCODING 'UTF8' TEMPLATE template0");
    return db;
  }();
  return name;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  // Truncation matters because odbc.ini is written twice for PostgreSQL and the second text must
  // replace the first.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

Backend BackendFromEnvironment() {
  const char* value = std::getenv("QUORBIS_TEST_DB");
  // Any other value, and an unset variable, selects SQLite.
  return value && std::string(value) == "postgres" ? Backend::PostgreSQL : Backend::SQLite;
}

const char* BackendName(Backend backend) { return backend == Backend::PostgreSQL ? "PostgreSQL" : "SQLite"; }

std::filesystem::path SourceDir() {
  const char* root = std::getenv("QUORBIS_SOURCE_DIR");
  return root && *root ? std::filesystem::path(root) : std::filesystem::path(QUORBIS_TEST_SOURCE_DIR);
}

std::string ReadSourceFile(const std::string& relativePath) {
  const std::filesystem::path base = SourceDir();
  std::ifstream in(base / relativePath, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + (base / relativePath).string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TestDataSource::TestDataSource(std::string name) : backend_(BackendFromEnvironment()), name_(std::move(name)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorbis-odbc.XXXXXX").string();
  // mkdtemp replaces the X characters in place, so afterwards pattern holds the name of the folder
  // it made.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  folder_ = pattern;
  try {
    WriteDataSources();
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw;
  }
}

void TestDataSource::WriteDataSources() {
  // DontDLClose tells the driver manager to keep the library loaded after the last disconnect. The
  // Missing driver points into the fresh folder, where no such file exists, so that quorbis_broken
  // fails to load.
  WriteFile(folder_ / "odbcinst.ini", std::string("[SQLite3]\nDriver = ") + kSqliteDriver + "\nDontDLClose = 1\n\n" +
                                          "[PostgreSQL Unicode]\nDriver = " + kPostgresDriver +
                                          "\nDontDLClose = 1\n\n" +
                                          "[Missing]\nDriver = " + (folder_ / "no-such-driver.so").string() + "\n");
  std::string ini = "[quorbis_broken]\nDriver = Missing\n\n";
  if (backend_ == Backend::SQLite) {
    // How long a statement waits for another writer, as the installation's
    // data source says (scripts/install.d/20-odbc.sh); the driver's own
    // default is 100 seconds.
    ini += "[" + name_ + "]\nDriver = SQLite3\nDatabase = " + (folder_ / "quorbis.db").string() + "\nTimeout = 5000\n";
  } else {
    const auto state = ReadPostgresState();
    const std::string server = "Servername = " + state.at("PG_HOST") + "\nPort = " + state.at("PG_PORT") +
                               "\nUsername = " + state.at("PG_USER") + "\n";
    // The database must exist before the final entry can name it, and creating it needs a
    // connection. A first odbc.ini with just the admin entry is therefore written, and the
    // variables are set, before PostgresDatabaseFor connects.
    WriteFile(folder_ / "odbc.ini",
              ini + "[quorbis_admin]\nDriver = PostgreSQL Unicode\n" + server + "Database = postgres\n");
    setenv("ODBCSYSINI", folder_.c_str(), 1);
    setenv("ODBCINI", (folder_ / "odbc.ini").c_str(), 1);
    const std::string database = PostgresDatabaseFor("DSN=quorbis_admin;");
    ini += "[" + name_ + "]\nDriver = PostgreSQL Unicode\n" + server + "Database = " + database + "\n";
  }
  // For PostgreSQL this replaces the first file, so quorbis_admin is no longer defined afterwards.
  WriteFile(folder_ / "odbc.ini", ini);
  setenv("ODBCSYSINI", folder_.c_str(), 1);
  setenv("ODBCINI", (folder_ / "odbc.ini").c_str(), 1);
}

TestDataSource::~TestDataSource() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string TestDataSource::ConnectionString() const { return "DSN=" + name_ + ";"; }

OwnPostgres::OwnPostgres() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorbis-own-pg.XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  dir_ = pattern;
  // A failed start does not throw; the caller has to look at started.
  started = Run("postgres-start", std::to_string(::getpid()));
  ::setenv("QUORBIS_PG_STATE", (dir_ / "postgres.state").c_str(), 1);
}

OwnPostgres::~OwnPostgres() {
  // The server is stopped before its folder goes, because the script is given the state file
  // inside it.
  Run("postgres-stop", "");
  ::unsetenv("QUORBIS_PG_STATE");
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

bool OwnPostgres::Ctl(const char* action) { return Run("postgres-ctl", action); }

bool OwnPostgres::Run(const char* script, const std::string& argument) {
  using testsupport::ShellQuote;
  const std::string path = (SourceDir() / "scripts/peers" / script).string();
  // The argument is added unquoted, so the empty one from the destructor adds no word to the
  // command. A result of 0 counts as success.
  return testsupport::RunShell(ShellQuote(path) + " " + ShellQuote((dir_ / "postgres.state").string()) + " " +
                               argument + " >/dev/null") == 0;
}

void TestDataSource::ResetSchema() const {
  Connection connection;
  connection.Open(ConnectionString());
  for (const char* table : {"waitinglist", "handledmail", "schedule", "schedule_config"})
    connection.Execute(std::string("DROP TABLE IF EXISTS ") + table);
  // The script is split because each statement is executed on its own.
  for (const auto& statement : SplitSqlScript(ReadSourceFile("data/schema/quorbis.sql"))) connection.Execute(statement);
}

}  // namespace platform::odbc::testing
