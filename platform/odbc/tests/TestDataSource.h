#pragma once
// A private data source for tests, on the back end the environment chooses:
// QUORBIS_TEST_DB=postgres uses the server that scripts/peers/postgres-start
// recorded in its state file (QUORBIS_PG_STATE, else peers/postgres.state in
// the build folder, where the postgres test fixture puts it); anything else uses
// the SQLite ODBC driver with a database file in a temporary folder.
// The folder holds odbcinst.ini and odbc.ini, and ODBCSYSINI/ODBCINI point
// at it for the life of the object.

#include <filesystem>
#include <string>

namespace platform::odbc::testing {

enum class Backend { SQLite, PostgreSQL };

Backend BackendFromEnvironment();
const char* BackendName(Backend backend);

class TestDataSource {
 public:
  // Data source names in the ini files: `name` (working), plus
  // "quorbis_broken" whose driver library does not exist.
  explicit TestDataSource(std::string name = "quorbis");
  ~TestDataSource();
  TestDataSource(const TestDataSource&) = delete;
  TestDataSource& operator=(const TestDataSource&) = delete;

  [[nodiscard]] Backend GetBackend() const { return backend_; }
  [[nodiscard]] const std::filesystem::path& Folder() const { return folder_; }
  [[nodiscard]] std::string ConnectionString() const;
  // Drops the three tables of the installation and creates them again from
  // the shipped schema script.
  void ResetSchema() const;

 private:
  void WriteDataSources();

  Backend backend_;
  std::string name_;
  std::filesystem::path folder_;
};

// A PostgreSQL server of the test's own, stopped, started and restarted in
// place as an operator would (scripts/peers/postgres-ctl), so no other test
// sharing the fixture's server loses its connection. While it lives,
// QUORBIS_PG_STATE names it: a TestDataSource made on PostgreSQL meanwhile
// uses it.
class OwnPostgres {
 public:
  OwnPostgres();
  ~OwnPostgres();
  OwnPostgres(const OwnPostgres&) = delete;
  OwnPostgres& operator=(const OwnPostgres&) = delete;

  // "stop", "start" or "restart"; true when it was done.
  bool Ctl(const char* action);
  bool started = false;

 private:
  bool Run(const char* script, const std::string& argument);
  std::filesystem::path dir_;
};

// The source tree: QUORBIS_SOURCE_DIR, else the one this was built from.
std::filesystem::path SourceDir();
// The text of a file of the source tree.
std::string ReadSourceFile(const std::string& relativePath);

}  // namespace platform::odbc::testing
