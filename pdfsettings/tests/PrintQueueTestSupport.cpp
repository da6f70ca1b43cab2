/*
 * Adds, stops and removes queues of a private CUPS scheduler through its command-line tools, and
 * turns printed jobs and documents into text or ink figures that a test can compare. UsePrintPeer
 * has to run first: it puts the server into the process environment, from which CupsClient builds
 * the prefix of the lpadmin, cupsdisable and lpstat calls. The job file given to AddFileQueue is
 * what PageText and PageInk later render with Ghostscript.
 */
#include "pdfsettings/tests/PrintQueueTestSupport.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "testsupport/TestSupport.h"

namespace printtest {

using testsupport::CaptureShell;
using testsupport::RunShell;
using testsupport::ShellQuote;

// PRINTER and LPDEST are cleared because CUPS takes a default printer from them before it looks
// into lpoptions, so a value inherited from the shell would win over the private choices. When no
// peer is found, HOME and the CUPS variables stay as they were.
std::optional<platform::spooler::testing::CupsPeer> UsePrintPeer(const fs::path& privateHome) {
  ::setenv("QUORBIS_CUPSD_STATE", QUORBIS_PRINT_CUPSD_STATE, 1);
  auto peer = platform::spooler::testing::ReadCupsPeer();
  if (!peer) return peer;
  ::setenv("CUPS_SERVER", peer->server.c_str(), 1);
  // As root the library keeps printer choices in the server root's lpoptions,
  // as any other user in ~/.cups/lpoptions: both private here.
  fs::create_directories(privateHome / "serverroot");
  ::setenv("CUPS_SERVERROOT", (privateHome / "serverroot").c_str(), 1);
  ::setenv("HOME", privateHome.c_str(), 1);
  ::unsetenv("PRINTER");
  ::unsetenv("LPDEST");
  return peer;
}

// `command` goes in unquoted so that it can carry redirections, which leaves the quoting of its
// arguments to the caller.
std::string CupsClient(const std::string& command) {
  const char* server = std::getenv("CUPS_SERVER");
  return "CUPS_SERVER=" + ShellQuote(server != nullptr ? server : "") + " " + command;
}

bool AddFileQueue(const std::string& name, const std::string& description, const fs::path& job) {
  fs::create_directories(job.parent_path());
  // The scheduler's programs run as another user when it runs as root.
  for (fs::path dir = job.parent_path(); dir != dir.root_path(); dir = dir.parent_path()) {
    struct stat st {};
    // Adds read and search for others where search is missing, so 0700 becomes 0705; a directory
    // that already has it keeps its mode.
    if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) ::chmod(dir.c_str(), st.st_mode | 0005);
  }
  ::chmod(job.parent_path().c_str(), 0777);
  // -E has to follow -p: there it enables the queue and lets it accept jobs, while ahead of -p it
  // would ask for encryption.
  return RunShell(CupsClient("lpadmin -p " + ShellQuote(name) + " -E -v " + ShellQuote("file:" + job.string()) +
                             " -D " + ShellQuote(description) + " -P " +
                             ShellQuote(QUORBIS_PRINT_TEST_PPD) + " 2>/dev/null")) == 0;
}

void RemoveQueue(const std::string& name) { RunShell(CupsClient("lpadmin -x " + ShellQuote(name) + " 2>/dev/null")); }

bool StopQueue(const std::string& name) {
  return RunShell(CupsClient("cupsdisable " + ShellQuote(name) + " 2>/dev/null")) == 0;
}

std::vector<std::string> ActiveJobs(const std::string& queue) {
  std::istringstream lines(CaptureShell(CupsClient("lpstat -o " + ShellQuote(queue) + " 2>/dev/null")));
  std::vector<std::string> jobs;
  for (std::string line; std::getline(lines, line);) {
    // lpstat starts a line with the job id, so "q-12 user 1024 ..." gives "q-12". A failed lpstat
    // leaves the list empty, just as a queue without jobs does.
    if (!line.empty()) jobs.push_back(line.substr(0, line.find(' ')));
  }
  return jobs;
}

std::string PageText(const fs::path& job) {
  const fs::path png = job.string() + ".png";
  if (RunShell("gs -q -dSAFER -dBATCH -dNOPAUSE -dFirstPage=1 -dLastPage=1 -sDEVICE=pnggray -r200 -sOutputFile=" +
               ShellQuote(png.string()) + " " + ShellQuote(job.string()) + " >/dev/null 2>&1") != 0)
    return {};
  // One thread: OpenMP spinning on a loaded machine makes one page take minutes.
  return CaptureShell("OMP_THREAD_LIMIT=1 tesseract " + ShellQuote(png.string()) + " - 2>/dev/null");
}

std::string PdfText(const fs::path& pdf) {
  return CaptureShell("pdftotext -enc UTF-8 " + ShellQuote(pdf.string()) + " - 2>/dev/null");
}

double WordRecall(const std::string& reference, const std::string& found) {
  const auto words = [](const std::string& text) {
    std::map<std::string, int> counts;
    std::string word;
    // Runs one step past the end with a space standing in, so a word that ends the text is counted
    // too.
    for (size_t i = 0; i <= text.size(); ++i) {
      const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
      // Letters, digits and every byte of a multi-byte character make words.
      if (std::isalnum(c) != 0 || c >= 0x80) {
        word += static_cast<char>(c);
      } else if (!word.empty()) {
        ++counts[word];
        word.clear();
      }
    }
    return counts;
  };
  const std::map<std::string, int> wanted = words(reference);
  std::map<std::string, int> got = words(found);
  int total = 0, hit = 0;
  for (const auto& [word, count] : wanted) {
    total += count;
    // "a a b" against "a b b" gives min(2,1) + min(1,2) = 2 of 3, about 0.67. Extra copies in
    // `found` earn nothing, and operator[] enters a missing word with count 0, which is why `got`
    // is not const.
    hit += std::min(count, got[word]);
  }
  return total == 0 ? 1.0 : static_cast<double>(hit) / total;
}

std::vector<double> PageInk(const fs::path& job) {
  std::istringstream in(CaptureShell("gs -q -dSAFER -dBATCH -dNOPAUSE -dFirstPage=1 -dLastPage=1 -sDEVICE=inkcov "
                                     "-sOutputFile=- " +
                                     ShellQuote(job.string()) + " 2>/dev/null"));
  std::vector<double> ink(4);
  for (double& value : ink) {
    if (!(in >> value)) return {};
  }
  return ink;
}

fs::path MakeTextDocument(const fs::path& folder, const std::string& name, const std::string& text) {
  testsupport::WriteFileMakingFolders(folder / name, text);
  return folder / name;
}

fs::path MakeRedPicture(const fs::path& folder, const std::string& name) {
  const fs::path png = folder / name;
  fs::create_directories(folder);
  if (RunShell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -g300x200 -sOutputFile=" +
               ShellQuote(png.string()) + " -c '1 0 0 setrgbcolor 0 0 300 200 rectfill showpage' >/dev/null 2>&1") != 0)
    return {};
  return png;
}

fs::path MakeOfficeDocument(const fs::path& folder, const std::string& name, const std::string& text) {
  // `name` needs an extension: "a.xlsx" gives "xlsx", while an empty extension makes substr(1)
  // throw std::out_of_range.
  const std::string format = fs::path(name).extension().string().substr(1);
  // A workbook is made from comma-separated rows, a text document from lines.
  const bool sheet = format == "xls" || format == "xlsx" || format == "ods";
  // The source keeps the stem of `name` because soffice names its result after it: report.csv
  // becomes office-out/report.xlsx, the path looked up below.
  const fs::path source =
      MakeTextDocument(folder / "office-source", fs::path(name).stem().string() + (sheet ? ".csv" : ".txt"), text);
  if (RunShell("soffice -env:UserInstallation=" + ShellQuote("file://" + (folder / "office-profile").string()) +
               " --headless --convert-to " + ShellQuote(format) + " --outdir " +
               ShellQuote((folder / "office-out").string()) + " " + ShellQuote(source.string()) +
               " >/dev/null 2>&1") != 0)
    return {};
  const fs::path made = folder / "office-out" / name;
  if (!fs::exists(made)) return {};
  fs::rename(made, folder / name);
  return folder / name;
}

}  // namespace printtest
