/*
 * Keeps the system's font faces in a text file between runs and serves them while everything they
 * were listed from is unchanged. KeptCatalogueFaces reads the file, parses it and compares the
 * stored key and path signatures with the present ones; when one of these steps fails it lists
 * through fontconfig instead and may write a new file. The text holds one record per line, marked
 * K, P, F or E, with tabs between escaped fields. Writer and reader share this layout and must
 * change together.
 */
#include "platform/fonts/FontListCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>

#include <charconv>
#include <cstdlib>
#include <ctime>

#include "platform/base/SystemDir.h"
#include "platform/base/UniqueFd.h"
#include "platform/base/WholeFile.h"
#include "platform/files/FileMove.h"
#include "platform/fonts/SystemFonts.h"

namespace platform {

namespace {

// ReadFontListText compares this line whole. A change in the order or meaning of the fields needs
// a new text here, so that a listing saved in the former layout is rejected and made again.
constexpr std::string_view kHeader = "quorbis font catalogue 1";
// A listing of tens of thousands of faces stays far below this.
constexpr std::size_t kMaxListBytes = 16u << 20;
// A path changed this recently may change again within the same time stamp.
constexpr time_t kSettleSeconds = 2;

// Every variable that moves fontconfig's configuration, font or data folders.
constexpr const char* kSteeringVariables[] = {
    "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME",
    "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_DATA_DIRS",      "XDG_CACHE_HOME",
};

// Tabs and line breaks separate fields and records, so they may not appear raw inside a field. The
// backslash is doubled to keep the form reversible: a real tab becomes \t, while a path that holds
// a backslash and a "t" becomes \\t.
void AppendEscaped(std::string& out, std::string_view field) {
  for (const char c : field) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

// Undoes AppendEscaped. An unknown escape or a backslash at the end of the field gives false, and
// out may then be partly filled, so the caller must drop it.
bool Unescape(std::string_view field, std::string& out) {
  if (field.find('\\') == std::string_view::npos) {
    out.assign(field);
    return true;
  }
  out.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    if (++i == field.size()) return false;
    switch (field[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

// The tab-separated fields of one line, as they stand (still escaped).
void SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    // At least one field is pushed even for an empty line, which is why the reader may use
    // fields[0] unchecked. Empty fields are kept: "K", a tab and nothing more gives "K" and "".
    // The views point into the caller's text and live only as long as it does.
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return;
    start = tab + 1;
  }
}

bool ParseInt(std::string_view text, int& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole field must be one number that fits an int: "12x" stops before end, and an empty or
  // overflowing field fails too.
  return ec == std::errc() && ptr == end && !text.empty();
}

bool ParseFlag(std::string_view text, bool& value) {
  if (text != "0" && text != "1") return false;
  value = text == "1";
  return true;
}

bool ParseFace(const std::vector<std::string_view>& fields, FontFace& face) {
  // Ten fields are the "F" mark and nine values, in the order FontListText writes them. The count
  // is tested first, so the indexes after it stay in range.
  return fields.size() == 10 && Unescape(fields[1], face.family) && Unescape(fields[2], face.style) &&
         Unescape(fields[3], face.fullName) && ParseFlag(fields[4], face.trueType) && Unescape(fields[5], face.file) &&
         ParseInt(fields[6], face.faceIndex) && ParseInt(fields[7], face.weight) &&
         ParseFlag(fields[8], face.italic) && ParseInt(fields[9], face.width);
}

// The signature of path, and whether it changed in the last kSettleSeconds.
std::string SignatureOf(const std::string& path, bool& settling) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing path gets a signature of its own, so its later appearance changes the signature
    // and ends the listing's validity. It leaves settling as it was.
    return errno == ENOENT || errno == ENOTDIR ? "-" : "?" + std::to_string(errno);
  }
  const time_t now = std::time(nullptr);
  // settling is only ever raised, so one variable can gather the answer over many paths. With the
  // clock at 100, a time of 98 or later counts as settling and 97 does not.
  settling = settling || st.st_mtim.tv_sec >= now - kSettleSeconds || st.st_ctim.tv_sec >= now - kSettleSeconds;
  std::string text;
  text.reserve(96);
  const auto add = [&text](auto number, int base, char after) {
    // 24 characters hold the longest number added here, a signed 64-bit decimal of 20 characters.
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number, base);
    text.append(digits, ec == std::errc() ? end : digits);
    text += after;
  };
  add(static_cast<unsigned long long>(st.st_dev), 16, ' ');
  add(static_cast<unsigned long long>(st.st_ino), 16, ' ');
  add(static_cast<long long>(st.st_size), 16, ' ');
  add(static_cast<long long>(st.st_mtim.tv_sec), 10, '.');
  add(static_cast<long>(st.st_mtim.tv_nsec), 10, ' ');
  add(static_cast<long long>(st.st_ctim.tv_sec), 10, '.');
  add(static_cast<long>(st.st_ctim.tv_nsec), 10, ' ');
  add(static_cast<unsigned>(st.st_mode), 8, '\n');
  text.pop_back();
  return text;
}

// "/a/b" gives "/a" and "/a" gives "/". A name without a slash gives an empty folder, which
// OwnFolder refuses.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder of the saved listing is used only when it is this user's own
// folder that nobody else may write into (it is made so when missing).
bool OwnFolder(const std::string& folder, bool make) {
  if (folder.empty()) return false;
  if (make) {
    const std::string parent = FolderOf(folder);
    // At most two levels are made, the folder and its parent. The results are ignored because they
    // may exist already; the check below decides.
    if (!parent.empty()) (void)::mkdir(parent.c_str(), 0700);
    (void)::mkdir(folder.c_str(), 0700);
  }
  struct stat st{};
  // lstat looks at the folder entry itself, so a link to a folder is refused even when its target
  // would pass.
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool ReadOwnFile(const std::string& path, std::string& text) {
  if (!OwnFolder(FolderOf(path), false)) return false;
  // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps the open from
  // waiting on a pipe. The checks use fstat on the open descriptor, so they concern the very file
  // that is read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st{};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      static_cast<std::size_t>(st.st_size) > kMaxListBytes) {
    return false;
  }
  // The limit passed is one byte above the maximum, so a file that grew after fstat shows up as
  // too long instead of passing as a cut listing.
  text = ReadToEnd(fd.get(), kMaxListBytes + 1);
  return text.size() <= kMaxListBytes;
}

}  // namespace

std::string CurrentFontListingKey() {
  std::string key = "fontconfig " + std::to_string(FcGetVersion()) + " user " + std::to_string(::geteuid());
  for (const char* name : kSteeringVariables) {
    const char* value = std::getenv(name);
    key += ' ';
    key += name;
    // A variable that is unset and one set to an empty value give different keys.
    key += value != nullptr ? "=" + std::string(value) : std::string(" unset");
  }
  return key;
}

std::string PathSignature(const std::string& path) {
  bool settling = false;
  return SignatureOf(path, settling);
}

bool StateIsCurrent(const FontListingState& state) {
  if (state.key != CurrentFontListingKey()) return false;
  for (const auto& [path, signature] : state.paths) {
    if (PathSignature(path) != signature) return false;
  }
  return true;
}

// Each record writes its line break in front of itself, so only the closing E line adds one at its
// end. That line carries the counts: two paths and three faces end in "E", "2" and "3".
std::string FontListText(const FontListingState& state, const std::vector<FontFace>& faces) {
  std::string text(kHeader);
  text += "\nK\t";
  AppendEscaped(text, state.key);
  for (const auto& [path, signature] : state.paths) {
    text += "\nP\t";
    AppendEscaped(text, path);
    text += '\t';
    AppendEscaped(text, signature);
  }
  for (const FontFace& face : faces) {
    text += "\nF";
    for (const std::string_view field : {std::string_view(face.family), std::string_view(face.style),
                                         std::string_view(face.fullName)}) {
      text += '\t';
      AppendEscaped(text, field);
    }
    text += face.trueType ? "\t1\t" : "\t0\t";
    AppendEscaped(text, face.file);
    text += '\t' + std::to_string(face.faceIndex) + '\t' + std::to_string(face.weight) +
            (face.italic ? "\t1\t" : "\t0\t") + std::to_string(face.width);
  }
  text += "\nE\t" + std::to_string(state.paths.size()) + '\t' + std::to_string(faces.size()) + '\n';
  return text;
}

bool ReadFontListText(std::string_view text, FontListingState& state, std::vector<FontFace>& faces) {
  // Everything is parsed into local values and moved out only at a valid E line, so a failure at
  // any line leaves the caller's state and faces as they were.
  FontListingState readState;
  std::vector<FontFace> readFaces;
  std::vector<std::string_view> fields;
  bool keyRead = false;
  std::size_t pos = 0;
  for (std::size_t lineNumber = 0; pos < text.size(); ++lineNumber) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return false;  // every line, the last too, ends with its break
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (lineNumber == 0) {
      if (line != kHeader) return false;
      continue;
    }
    SplitFields(line, fields);
    const std::string_view kind = fields[0];
    // The branches also enforce the order: K once and right after the header, P lines before the
    // first F line, and E as the last line of the text.
    if (kind == "K" && fields.size() == 2 && !keyRead && lineNumber == 1) {
      if (!Unescape(fields[1], readState.key)) return false;
      keyRead = true;
    } else if (kind == "P" && fields.size() == 3 && keyRead && readFaces.empty()) {
      auto& [path, signature] = readState.paths.emplace_back();
      if (!Unescape(fields[1], path) || !Unescape(fields[2], signature)) return false;
    } else if (kind == "F" && keyRead) {
      if (!ParseFace(fields, readFaces.emplace_back())) return false;
    } else if (kind == "E" && fields.size() == 3 && keyRead && pos == text.size()) {
      // The counts are compared as text, so only the exact form the writer produces is accepted;
      // "02" does not match 2.
      if (fields[1] != std::to_string(readState.paths.size()) || fields[2] != std::to_string(readFaces.size())) {
        return false;
      }
      state = std::move(readState);
      faces = std::move(readFaces);
      return true;
    } else {
      return false;
    }
  }
  return false;  // no end line: cut short
}

std::error_code KeptCatalogueFaces(const std::string& cacheFile, std::vector<FontFace>& out) {
  if (!cacheFile.empty()) {
    std::string text;
    FontListingState state;
    std::vector<FontFace> faces;
    if (ReadOwnFile(cacheFile, text) && ReadFontListText(text, state, faces) && StateIsCurrent(state)) {
      out.insert(out.end(), std::make_move_iterator(faces.begin()), std::make_move_iterator(faces.end()));
      return {};
    }
  }
  std::vector<FontFace> installed;
  std::vector<std::string> paths;
  const std::error_code listError = ListSystemFonts(installed, paths);
  // The Windows core faces are added before saving. The saved faces are therefore already complete
  // and sorted, and go back into a catalogue through MadeFaces.
  std::vector<FontFace> faces = FontCatalogue(std::move(installed)).Faces();
  if (!listError && !cacheFile.empty()) {
    FontListingState state;
    state.key = CurrentFontListingKey();
    bool settling = false;
    for (std::string& path : paths) {
      // The signature must be taken before path is moved into the state. One path that changed
      // recently is enough to keep the whole listing from being saved.
      std::string signature = SignatureOf(path, settling);
      state.paths.emplace_back(std::move(path), std::move(signature));
    }
    // The folder is made only at this point, so a failed or unsettled listing creates nothing on
    // disk.
    if (!settling && OwnFolder(FolderOf(cacheFile), true)) {
      PendingFile file;
      if (!file.Open(cacheFile, 0600)) {
        (void)file.Write(FontListText(state, faces));
        (void)file.Commit();  // a listing that cannot be kept is listed again next time
      }
    }
  }
  out.insert(out.end(), std::make_move_iterator(faces.begin()), std::make_move_iterator(faces.end()));
  return listError;
}

std::string DefaultFontListCache() { return UserCacheFile("font-list"); }

}  // namespace platform
