// Folders, PDFs and tickets of one engine job in a private temporary folder,
// and the 18 items the server would pass for it.
#pragma once

#include "platform/base/Clock.h"
#include "testsupport/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace job_test {

namespace fs = std::filesystem;

// Builds the folder tree, input PDFs and ticket of one engine job, and reads back what the job
// leaves behind. A test creates an object, makes a PDF and a ticket in it, passes their paths
// through Items to the engine, and then inspects the folders and logs. The constructor points
// QUORBIS_SYSTEM_DIR at this object's tree and the destructor unsets it. That variable belongs to
// the whole process, so two objects must not be alive at once.
class JobFolders {
 public:
  JobFolders() {
    // The programs folder lies two levels down, so its parent "system" has to be created along
    // with it.
    for (const fs::path& folder : {in, out, logs, failed, processed, programs}) {
      fs::create_directories(folder);
    }
    setenv("QUORBIS_SYSTEM_DIR", (m_dir / "system").c_str(), 1);
  }
  ~JobFolders() { unsetenv("QUORBIS_SYSTEM_DIR"); }
  JobFolders(const JobFolders&) = delete;
  JobFolders& operator=(const JobFolders&) = delete;

  // A PDF of `pages` blank pages written by pikepdf; `count` other than 0
  // replaces the page tree's Count.
  std::string Pdf(const std::string& name, int pages, long long count = 0) const {
    // pikepdf starts slowly: each kind of file is made once per test program.
    static testsupport::TempDir made{"pexmora-pdfs"};
    // The key is made of pages and Count, not of the requested name: one page with a Count of
    // 2147483647 is kept as "1-2147483647.pdf" whatever the job calls it.
    const fs::path path = made / (std::to_string(pages) + "-" + std::to_string(count) + ".pdf");
    if (!fs::exists(path)) {
      MakePdf(path, pages, count);
    }
    // Each job gets its own copy because the engine may move its input away, and the kept file
    // must stay for later calls.
    fs::copy_file(path, in / name, fs::copy_options::overwrite_existing);
    return (in / name).string();
  }

  static void MakePdf(const fs::path& path, int pages, long long count) {
    const std::string script =
        "import pikepdf, sys\n"
        "pdf = pikepdf.new()\n"
        "for i in range(int(sys.argv[2])): pdf.add_blank_page(page_size=(612, 792))\n"
        "if int(sys.argv[3]): pdf.Root.Pages.Count = int(sys.argv[3])\n"
        "pdf.save(sys.argv[1])\n";
    // With python3 -c, sys.argv[0] is "-c", so path, pages and count arrive as argv[1] to argv[3].
    testsupport::RunShell("/usr/bin/python3 -c " + testsupport::ShellQuote(script) + " " +
                          testsupport::ShellQuote(path.string()) + " " + std::to_string(pages) + " " +
                          std::to_string(count));
  }

  // Parameters go into the XML as given, so the caller passes ready elements, not plain text that
  // needs escaping.
  std::string Ticket(const std::string& name, const std::string& parameters) const {
    const fs::path path = in / name;
    testsupport::WriteFile(path,
                           "<?xml version=\"1.0\"?>\n<Quorbis><Parameters>" + parameters + "</Parameters></Quorbis>\n");
    return path.string();
  }

  // The items of a watch-folder job (or a mailed one with an address).
  std::vector<std::string> Items(const std::string& pdf, const std::string& name, const std::string& ticket,
                                 const std::string& mode, const std::string& address = "", int smtpPort = 25,
                                 const std::string& limitTicket = "", const std::string& smtpUser = "") const {
    // The engine tells the items apart by position alone, so the order is fixed and an unused item
    // stays as an empty string. An empty address gives the flag "0" and no copy address.
    return {pdf,
            out.string(),
            name,
            address,
            address.empty() ? "0" : "1",
            logs.string(),
            failed.string(),
            "127.0.0.1",
            address.empty() ? "" : "copy@example.test",
            "quorbis@example.test",
            "Your converted file",
            processed.string(),
            ticket,
            limitTicket,
            mode,
            smtpUser,
            "",
            std::to_string(smtpPort)};
  }

  // {folder}/Y-M-D for today.
  static fs::path Dated(const fs::path& folder) {
    const platform::LocalTime t = platform::Clock().Local();
    // Month and day carry no leading zero: 7 March gives a name ending in "-3-7".
    return folder / (std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day));
  }

  std::string LogText() const { return DayFile("Log.txt"); }
  std::string ErrorText() const { return DayFile("Error.txt"); }

  // Every file below the job's folder, relative to it, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(m_dir.path())) {
      // Only files directly in the logs folder are left out, so a test can list a job's files
      // without knowing the names of its logs.
      if (entry.is_regular_file() && entry.path().parent_path() != logs) {
        files.push_back(fs::relative(entry.path(), m_dir.path()).string());
      }
    }
    // Directory iteration has no defined order; sorting lets tests compare with a fixed list.
    std::sort(files.begin(), files.end());
    return files;
  }

  [[nodiscard]] const fs::path& Root() const { return m_dir.path(); }

 private:
  // Joins the log files whose names end in kind. The result is empty when there is none, so an
  // empty ErrorText also means that no error log was written.
  std::string DayFile(const char* kind) const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(logs)) {
      if (entry.path().filename().string().ends_with(kind)) {
        text += testsupport::ReadFile(entry.path());
      }
    }
    return text;
  }

  // Must stay declared above the folder paths: members are initialised in declaration order, and
  // each path is built from this one.
  testsupport::TempDir m_dir{"pexmora-job"};

 public:
  const fs::path in = m_dir / "in";
  const fs::path out = m_dir / "out";
  const fs::path logs = m_dir / "logs";
  const fs::path failed = m_dir / "failed";
  const fs::path processed = m_dir / "processed";
  const fs::path programs = m_dir / "system" / "TarnwellQuorbis";
};

}  // namespace job_test
