// Opens each PDF named on the command line (or each *.pdf of a folder), loads
// every object of its cross-reference table and decodes every stream, and
// prints per file what it read and how long it took.
#include "engine/reader/PDFException.h"
#include "engine/reader/PDFObjectReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct S_FileFigures {
  size_t objects = 0;
  size_t streams = 0;
  size_t decodedBytes = 0;
  size_t failures = 0;  // objects or streams that ended in an engine error
  bool rebuilt = false;
  int openError = 0;  // code of a failed open, 0 when the file opened
};

S_FileFigures ReadWholeFile(const std::string& path) {
  S_FileFigures figures;
  C_PDF_FileSource source(path);
  if (source.size < 0) {
    figures.openError = -1;
    return figures;
  }
  C_PDF_Lexer lexer(&source);
  try {
    C_PDF_Trailer trailer(&lexer);
    C_PDF_XRefTable table(&trailer);
    C_PDF_ObjectReader reader(&table);
    figures.rebuilt = table.Rebuilt();
    std::vector<uint8_t> decoded;
    for (const S_PDF_XRefEntry& entry : table.Entries()) {
      if (table.Find(entry.objNum, entry.genNum) != &entry) {
        continue;  // an older definition of an object already read
      }
      try {
        S_PDF_Lex_Object object;
        reader.LoadObject(&object, entry.objNum, entry.genNum);
        ++figures.objects;
        if (object.kind == PDF_KIND_STREAM) {
          ++figures.streams;
          const int length = reader.DecodeStream(decoded, &object);
          if (length < 0) {
            ++figures.failures;
          } else {
            figures.decodedBytes += static_cast<size_t>(length);
          }
        }
      } catch (const C_PDF_Exception&) {
        ++figures.failures;
      }
    }
  } catch (const C_PDF_Exception& e) {
    figures.openError = e.code;
  }
  return figures;
}

std::vector<std::string> Inputs(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& item : std::filesystem::directory_iterator(path)) {
        if (item.is_regular_file() && item.path().extension() == ".pdf") {
          files.push_back(item.path().string());
        }
      }
    } else {
      files.push_back(path.string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: reader_bench <folder or PDF>...\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  int failedFiles = 0;
  for (const std::string& file : Inputs(argc, argv)) {
    const auto fileStart = std::chrono::steady_clock::now();
    const S_FileFigures f = ReadWholeFile(file);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - fileStart).count();
    std::printf("%s: %zu objects, %zu streams, %zu decoded bytes, %zu failures%s%s, %.1f ms\n", file.c_str(), f.objects,
                f.streams, f.decodedBytes, f.failures, f.rebuilt ? ", table rebuilt" : "",
                f.openError != 0 ? (", open failed with code " + std::to_string(f.openError)).c_str() : "", ms);
    failedFiles += f.openError != 0 ? 1 : 0;
  }
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("total: %.3f s\n", total);
  return failedFiles == 0 ? 0 : 1;
}
