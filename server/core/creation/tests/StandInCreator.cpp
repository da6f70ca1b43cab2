// A stand-in for the outside creator program in tests. Started like the real
// one, with the path of the document's temporary copy as its one argument, it
// does what the virtual-printer chain does with an announcement, and then
// whatever the test tells it:
//  1. reads ZODUzidari and the job token from win.ini [Quorbis] (every
//     answer carries the token) and consumes the ten settings
//     keys through the PDF settings library's readers (each key blanked, each
//     file deleted);
//  2. makes the FIFO <system folder>/StandInCreator/<pid>.cmd and then writes
//     <pid>.started: the document path, the ZODUzidari value and the names of
//     the sections it took, one a line;
//  3. reads commands from the FIFO, one a line:
//       pdf          Ghostscript makes the announced PDF from a small
//                    PostScript page; CreatorStatus "1-<path>" (or "0-<path>"
//                    when Ghostscript failed); exit
//       fail [WHY]   CreatorReason WHY (when given), then CreatorStatus
//                    "0-<path>"; exit
//       status TEXT  CreatorStatus TEXT; go on reading
//       foreign TEXT CreatorStatus TEXT with another job's token; go on reading
//       exit [CODE]  exit without answering, with CODE (default 0)
//       crash        die by SIGSEGV without answering
// With QUORBIS_STANDIN_IGNORE_TERM set in its environment it ignores SIGTERM,
// as a creator stuck in a print job may: only SIGKILL ends it then.
// A test that never writes a command leaves it waiting: the server's
// time-out is then the only way it ends.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pdfsettings/OptionIniFiles.h"
#include "platform/base/SystemDir.h"
#include "platform/process/EndWithParent.h"
#include "platform/process/Process.h"
#include "platform/profile/IniDocument.h"
#include "platform/profile/LockedFile.h"
#include "platform/profile/Profile.h"

namespace {

namespace fs = std::filesystem;
using pdfsettings::SectionRead;

constexpr const char* kSection = "Quorbis";

struct Reader {
  const char* key;
  SectionRead (*read)(const std::string&, int);
};
const Reader kReaders[] = {
    {"PDFGeneral", pdfsettings::ReadPDFGeneralFromINI},
    {"PDFSecurity", pdfsettings::ReadPDFSecurityFromINI},
    {"PageSetup", pdfsettings::ReadPDFPageSetupFromINI},
    {"FileOptions", pdfsettings::ReadPDFFileOptionsFromINI},
    {"FontOptions", pdfsettings::ReadPDFFontOptionsFromINI},
    {"ColorOptions", pdfsettings::ReadPDFColorOptionsFromINI},
    {"DisplayOptions", pdfsettings::ReadPDFDisplayOptionsFromINI},
    {"PDFOtherSettings", pdfsettings::ReadPDFOtherSettingsFromINI},
    {"PDFCompression", pdfsettings::ReadPDFCompressionFromINI},
    {"WatermarkOptions", pdfsettings::ReadPDFWatermarkOptionsFromINI},
};

void WriteWhole(const fs::path& file, const std::string& bytes) {
  // Under a temporary name first, so the test never reads half of it.
  const fs::path tmp = file.string() + ".tmp";
  if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    fs::rename(tmp, file);
  }
}

// The token of the announcement the stand-in took; every answer carries it,
// as the chain's answers do.
std::string g_jobToken;

// The status and its token in one locked rewrite, as the chain writes them:
// a reader never sees one job's token beside another's status.
void Answer(const std::string& status) {
  (void)platform::UpdateFileLocked(platform::WinIniPath(), [&](const std::string& current) -> std::optional<std::string> {
    platform::IniDocument doc(current);
    if (!doc.Set(kSection, "CreatorStatusJob", g_jobToken) || !doc.Set(kSection, "CreatorStatus", status))
      return std::nullopt;
    return doc.Text();
  });
}

// "%" starts a page-number template in a Ghostscript output file name.
std::string GhostscriptOutputName(const std::string& path) {
  std::string out;
  for (const char c : path) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

bool MakePdf(const std::string& output) {
  std::error_code ec;
  platform::Process gs = platform::Process::Start(
      platform::ProcessStart("gs", {"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite",
                                    "-sOutputFile=" + GhostscriptOutputName(output), QUORBIS_CREATOR_FIXTURE}),
      ec);
  if (!gs) return false;
  gs.Wait();
  return gs.ExitCode() == 0;
}

// One line from the FIFO; false at its end.
bool ReadLine(int fd, std::string& line) {
  line.clear();
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

}  // namespace

int main(int argc, char** argv) {
  (void)platform::EndWithParent(::getppid());
  if (std::getenv("QUORBIS_STANDIN_IGNORE_TERM") != nullptr) ::signal(SIGTERM, SIG_IGN);
  if (argc != 2) return 2;
  const std::string document = argv[1];
  const fs::path control = platform::SystemDir() / "StandInCreator";
  const std::string output = platform::WinIniGetString(kSection, "ZODUzidari");
  g_jobToken = platform::WinIniGetString(kSection, "CreatorJob");

  std::string report = document + "\n" + output + "\n";
  for (const Reader& reader : kReaders) {
    const std::string path = platform::WinIniGetString(kSection, reader.key);
    if (reader.read(path, 1) == SectionRead::kTaken) report += std::string(reader.key) + "\n";
  }

  const std::string pid = std::to_string(::getpid());
  const fs::path fifo = control / (pid + ".cmd");
  if (::mkfifo(fifo.c_str(), 0600) != 0) return 3;
  // Read and write: the stand-in never sees an end of file between the
  // test's writes, only its commands.
  const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return 3;
  WriteWhole(control / (pid + ".started"), report);

  std::string line;
  while (ReadLine(fd, line)) {
    if (line == "pdf") {
      Answer((MakePdf(output) ? "1-" : "0-") + output);
      break;
    }
    if (line == "fail" || line.rfind("fail ", 0) == 0) {
      if (line.size() > 5) (void)platform::WinIniWriteString("Quorbis", "CreatorReason", line.substr(5));
      Answer("0-" + output);
      break;
    }
    if (line.rfind("status ", 0) == 0) {
      Answer(line.substr(7));
      continue;
    }
    if (line.rfind("foreign ", 0) == 0) {
      // Another print job's answer: right path perhaps, another token.
      const std::string own = g_jobToken;
      g_jobToken = "another job";
      Answer(line.substr(8));
      g_jobToken = own;
      continue;
    }
    if (line == "exit") break;
    if (line.rfind("exit ", 0) == 0) {
      ::close(fd);
      return std::atoi(line.c_str() + 5);
    }
    if (line == "crash") {
      // No core file is left behind in the test's folder.
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::signal(SIGSEGV, SIG_DFL);
      ::raise(SIGSEGV);
    }
  }
  ::close(fd);
  return 0;
}
