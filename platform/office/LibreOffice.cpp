#include "platform/office/LibreOffice.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/base/UniqueFd.h"
#include "platform/files/FileMove.h"
#include "platform/office/Sandbox.h"
#include "platform/process/Process.h"

extern char** environ;

namespace platform::office {

namespace {

namespace fs = std::filesystem;

// Beside the library or program this code is part of, or in the libraries'
// folder next to the programs' one; links (a program linked into an
// installation's folder) are followed to the build, and a copy falls back to
// the build's own helper.
std::string HelperBesideLibrary() {
  std::vector<fs::path> folders;
  std::error_code ec;
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&HelperBesideLibrary), &info) != 0 && info.dli_fname != nullptr &&
      *info.dli_fname != '\0')
    folders.push_back(fs::weakly_canonical(info.dli_fname, ec).parent_path());
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) folders.push_back(self.parent_path());
  for (const fs::path& folder : folders)
    for (const fs::path& candidate : {folder / "office_helper.py", folder.parent_path() / "lib" / "office_helper.py"})
      if (fs::is_regular_file(candidate, ec)) return candidate.string();
  // A program copied elsewhere still finds the one its build made.
  return QUORBIS_OFFICE_HELPER_BUILT;
}

std::string Escape(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char n = s[++i];
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', from);
    parts.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return parts;
    from = tab + 1;
  }
}

// One helper process and LibreOffice behind it.
class Helper : public std::enable_shared_from_this<Helper> {
 public:
  Helper(LibreOfficeOptions options) : options_(std::move(options)) {}
  ~Helper() {
    End();
    std::error_code ignored;
    if (!jobFolder_.empty()) fs::remove_all(jobFolder_, ignored);
  }

  bool Start(std::string_view progId, std::string& answer);
  // The one folder of the file system the helper and LibreOffice see.
  const std::string& JobFolder() const { return jobFolder_; }
  // One request line, one answer line; false when the helper is gone or
  // did not answer within the bound (it is then ended).
  bool Ask(const std::string& request, std::string& answer);
  void End();
  const LibreOfficeOptions& Options() const { return options_; }

 private:
  bool ReadLine(std::string& line);
  void Kill();

  LibreOfficeOptions options_;
  std::mutex lock_;
  pid_t pid_ = 0;
  int in_ = -1, out_ = -1;
  std::string buffer_;
  std::string jobFolder_;
};

bool Helper::Start(std::string_view progId, std::string& answer) {
  jobFolder_ = MakeJobFolder(options_.workFolder);
  if (jobFolder_.empty()) return false;
  const std::string helper = options_.helper.empty() ? HelperBesideLibrary() : options_.helper;
  std::error_code ec;
  const std::string helperPath = fs::absolute(helper, ec).string();
  std::string error;
  std::vector<std::string> args = SandboxCommand(jobFolder_, {helperPath}, {options_.python, helperPath}, error);
  if (args.empty()) {
    std::fprintf(stderr, "office: %s\n", error.c_str());
    return false;
  }
  int toChild[2], fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) return false;
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return false;
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so the sandbox goes with the helper when it is
  // killed (and everything in it with the sandbox).
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  const int rc = ::posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  if (rc != 0) {
    pid_ = 0;
    End();
    return false;
  }
  return Ask("start\t" + Escape(progId), answer);
}

bool Helper::ReadLine(std::string& line) {
  const auto deadline = std::chrono::steady_clock::now() + options_.callLimit;
  for (;;) {
    const std::size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    // An answer is one line of a call's values; a helper that writes more
    // without an end of line is not one.
    if (buffer_.size() > (64u << 20)) return false;
  }
}

bool Helper::Ask(const std::string& request, std::string& answer) {
  std::lock_guard hold(lock_);
  if (pid_ <= 0) return false;
  const std::string line = request + "\n";
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(in_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Kill();
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!ReadLine(answer)) {
    Kill();
    return false;
  }
  return true;
}

void Helper::Kill() {
  if (pid_ > 0) {
    (void)::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
  }
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
  in_ = out_ = -1;
}

void Helper::End() {
  std::lock_guard hold(lock_);
  if (pid_ > 0) {
    // Its input ending ends the helper, and LibreOffice with it.
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    for (int i = 0; i < 600; ++i) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = 0;
        break;
      }
      ::usleep(100000);
    }
    // Whatever is left of the group goes too.
    if (pid_ > 0) Kill();
  }
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

class Remote;

Value Decode(const std::shared_ptr<Helper>& helper, const std::string& text);

class Remote : public Object {
 public:
  Remote(std::shared_ptr<Helper> helper, std::string id, std::vector<std::string> interfaces)
      : helper_(std::move(helper)), id_(std::move(id)), interfaces_(std::move(interfaces)) {}
  const std::string& Id() const { return id_; }

  CallResult Invoke(CallKind kind, std::string_view member, const std::vector<Value>& args) override {
    if (kind == CallKind::kMethod && member == "PrintOut" &&
        (Answers("Word.Document") || Answers("Excel.Workbook") || Answers("Excel.Worksheet")))
      return Print();
    std::vector<Value> sent = args;
    // LibreOffice sees a copy of the document in its job folder, and nothing
    // beside it.
    if (kind == CallKind::kMethod && member == "Open" && !sent.empty() && sent[0].IsText()) {
      std::error_code ec;
      const std::string copy = CopyIntoJobFolder(sent[0].AsText(), helper_->JobFolder(), ec);
      if (copy.empty()) return {kEFail, {}};
      sent[0] = Value(copy);
    }
    std::string request = id_ + "\t" + std::to_string(static_cast<int>(kind)) + "\t" + std::string(member);
    for (const Value& a : sent) request += "\t" + Encode(a);
    std::string answer;
    if (!helper_->Ask(request, answer)) return {kEFail, {}};
    const std::vector<std::string> parts = Split(answer);
    if (parts.size() >= 2 && parts[0] == "ok") {
      if (member == "Quit") helper_->End();
      return {kSOk, Decode(helper_, parts[1])};
    }
    if (parts.size() >= 2 && parts[0] == "err") return {static_cast<HResult>(std::strtol(parts[1].c_str(), nullptr, 10)), {}};
    return {kEFail, {}};
  }
  bool Answers(std::string_view interfaceName) const override {
    for (const std::string& i : interfaces_)
      if (i == interfaceName) return true;
    return false;
  }

 private:
  static std::string Encode(const Value& v) {
    if (v.IsMissing()) return "m";
    if (v.IsBool()) return v.AsBool() ? "b1" : "b0";
    if (v.IsInt()) return "i" + std::to_string(v.AsInt());
    if (v.IsDouble()) return "d" + v.AsText();
    if (v.IsDate()) return "t" + v.AsText();
    if (v.IsCurrency()) return "c" + std::to_string(v.AsCurrency().tenThousandths);
    if (v.IsText()) return "s" + Escape(v.AsText());
    if (v.IsObject()) {
      const auto* remote = dynamic_cast<const Remote*>(v.AsObject().get());
      return remote != nullptr ? "o" + remote->Id() : "e";
    }
    return "e";
  }

  // The pages as a PDF from LibreOffice, made PostScript in the driver's
  // shape and handed to the print sink.
  CallResult Print() {
    // LibreOffice exports into its job folder, where it may leave anything
    // (a link to a file of ours above all): the PDF is taken out of there
    // without following a link, and the pages are made in a folder of ours.
    std::string exportPattern = helper_->JobFolder() + "/print-XXXXXX";
    if (::mkdtemp(exportPattern.data()) == nullptr) return {kEFail, {}};
    const UniqueFd exportFolder(::open(exportPattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const std::string own = MakeJobFolder(helper_->Options().workFolder);
    if (!exportFolder || own.empty()) return {kEFail, {}};
    const fs::path folder = own;
    std::string pdf;
    const std::string raw = (folder / "pages.ps").string();
    const std::string ps = (folder / "document.ps").string();
    HResult hr = kEFail;
    std::string answer;
    if (helper_->Ask(id_ + "\t1\tExportPdf\ts" + Escape(exportPattern + "/document.pdf"), answer) &&
        answer.rfind("ok", 0) == 0 &&
        !CopyToUniqueFile("/proc/self/fd/" + std::to_string(exportFolder.get()) + "/document.pdf", own, "document",
                          ".pdf", {}, pdf, SourceLinks::Refuse, 0600)) {
      // The renderer whose PostScript keeps the fonts' glyph names, so the
      // text stays text in the PDF made of it.
      platform::ProcessStart start("pdftocairo", {"-ps", pdf, raw});
      start.discardOutput = true;
      std::error_code ec;
      platform::Process convert = platform::Process::Start(start, ec);
      if (convert && !convert.WaitFor(helper_->Options().callLimit)) {
        (void)convert.Kill();
        convert.Wait();
      }
      if (convert && convert.ExitCode() == 0 && ShapeAsDriverPostScript(raw, ps)) {
        const auto& print = helper_->Options().print;
        if (print) {
          hr = print(ps, "");
        } else {
          const char* printer = cupsGetDefault();
          hr = printer != nullptr &&
                       cupsPrintFile(printer, ps.c_str(), "Office document", 0, nullptr) > 0
                   ? kSOk
                   : kEFail;
        }
      }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::remove_all(exportPattern, ignored);
    return {hr, {}};
  }

  std::shared_ptr<Helper> helper_;
  std::string id_;
  std::vector<std::string> interfaces_;
};

Value Decode(const std::shared_ptr<Helper>& helper, const std::string& text) {
  if (text.empty()) return {};
  const std::string rest = text.substr(1);
  switch (text[0]) {
    case 'b': return Value(rest == "1");
    case 'i': return Value(static_cast<std::int64_t>(std::strtoll(rest.c_str(), nullptr, 10)));
    case 'd': return Value(std::strtod(rest.c_str(), nullptr));
    case 't': return Value(Date{std::strtod(rest.c_str(), nullptr)});
    case 'c': return Value(Currency{static_cast<std::int64_t>(std::strtoll(rest.c_str(), nullptr, 10))});
    case 's': return Value(Unescape(rest));
    case 'o': {
      const std::size_t colon = rest.find(':');
      std::vector<std::string> interfaces;
      if (colon != std::string::npos) {
        std::stringstream list(rest.substr(colon + 1));
        for (std::string item; std::getline(list, item, ',');)
          if (!item.empty()) interfaces.push_back(item);
      }
      return Value(ObjectPtr(std::make_shared<Remote>(helper, rest.substr(0, colon), std::move(interfaces))));
    }
  }
  return {};
}

}  // namespace

LibreOfficeAutomation::LibreOfficeAutomation(LibreOfficeOptions options) : options_(std::move(options)) {}

CallResult LibreOfficeAutomation::CreateApplication(std::string_view progId) {
  if (progId != "Word.Application" && progId != "Excel.Application") return {kClassNotRegistered, {}};
  auto helper = std::make_shared<Helper>(options_);
  std::string answer;
  if (!helper->Start(progId, answer)) return {kEFail, {}};
  const std::vector<std::string> parts = Split(answer);
  if (parts.size() < 2 || parts[0] != "ok") return {kEFail, {}};
  return {kSOk, Decode(helper, parts[1])};
}

std::string ConvertToPdf(const std::string& document, const std::string& importFilter, const std::string& jobFolder,
                         std::chrono::milliseconds limit, std::string& error) {
  std::error_code ec;
  const std::string copy = CopyIntoJobFolder(document, jobFolder, ec);
  if (copy.empty()) {
    error = "the document cannot be copied for LibreOffice (" + ec.message() + ")";
    return {};
  }
  const fs::path outDir = fs::path(jobFolder) / "out";
  fs::create_directories(outDir, ec);
  const std::string helper = fs::absolute(HelperBesideLibrary(), ec).string();
  // The helper makes the profile with LibreOffice's own safeguards set and
  // hands over to LibreOffice's converter.
  std::vector<std::string> args = SandboxCommand(
      jobFolder, {helper}, {"/usr/bin/python3", helper, "--convert", importFilter, outDir.string(), copy}, error);
  if (args.empty()) return {};
  const std::string program = args.front();
  args.erase(args.begin());
  platform::ProcessStart start(program, std::move(args));
  start.discardOutput = true;
  platform::Process office = platform::Process::Start(start, ec);
  if (!office) {
    error = "LibreOffice cannot be started (" + ec.message() + ")";
    return {};
  }
  if (!office.WaitFor(limit)) {
    (void)office.Kill();
    office.Wait();
    error = "LibreOffice did not finish the document in time";
    return {};
  }
  // LibreOffice has ended; what it left is taken as it lies: a link (to a
  // PDF of ours elsewhere, say) in place of the folder or the PDF is none.
  if (fs::is_directory(fs::symlink_status(outDir, ec))) {
    for (const auto& entry : fs::directory_iterator(outDir, ec)) {
      if (entry.path().extension() == ".pdf" && fs::is_regular_file(entry.symlink_status(ec)) &&
          entry.file_size(ec) > 0)
        return entry.path().string();
    }
  }
  error = "LibreOffice made no PDF of the document";
  return {};
}

bool ShapeAsDriverPostScript(const std::string& in, const std::string& out) {
  std::ifstream input(in, std::ios::binary);
  if (!input) return false;
  std::ofstream output(out, std::ios::binary | std::ios::trunc);
  if (!output) return false;
  // Where the marks of a page are read: the page's own space, 1/600 inch
  // from its top-left corner.
  const std::string prolog =
      "/QuorbisMarkSpace { gsave initmatrix 0 currentpagedevice /PageSize get 1 get translate "
      "0.12 -0.12 scale } bind def\n/LH { grestore showpage } bind def";
  // One page is held at a time: its last "showpage" is known only at its end.
  std::vector<std::string> pageLines;
  std::ptrdiff_t lastShow = -1;
  int page = 0;
  int pages = 0;
  bool prologDone = false;
  const auto flush = [&] {
    if (page > 0 && lastShow >= 0)
      pageLines[static_cast<std::size_t>(lastShow)] =
          "QuorbisMarkSpace\n(%%[Page: " + std::to_string(page) + "]%%) pop\nLH";
    for (const std::string& line : pageLines) output << line << '\n';
    pageLines.clear();
    lastShow = -1;
  };
  for (std::string line; std::getline(input, line);) {
    if (!prologDone && line.rfind("%%EndProlog", 0) == 0) {
      pageLines.push_back(prolog);
      prologDone = true;
    }
    if (line.rfind("%%Page:", 0) == 0) {
      flush();
      page = ++pages;
    } else if (line.rfind("%%Trailer", 0) == 0) {
      flush();
      page = 0;
    }
    if (line == "showpage") lastShow = static_cast<std::ptrdiff_t>(pageLines.size());
    // Text appended after the pages (the bookmark block) must stay inside
    // the document for the print filters, which stop reading at "%%EOF".
    if (line.rfind("%%EOF", 0) == 0) continue;
    pageLines.push_back(std::move(line));
  }
  flush();
  output.flush();
  return static_cast<bool>(output) && prologDone && pages > 0;
}

}  // namespace platform::office
