/*
 * Searches the folders of a PATH text in order for an executable office program and stops at the
 * first hit; an unset PATH counts as not installed.
 */
#include "server/ui/OfficeCheck.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

bool IsOfficeOnPath(const std::string& pathList) {
  std::istringstream folders(pathList);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty entry would otherwise turn into "/soffice".
    if (folder.empty()) continue;
    for (const char* program : {"soffice", "libreoffice"}) {
      const std::string candidate = folder + "/" + program;
      if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
  }
  return false;
}

bool IsOfficeInstalled() {
  const char* path = std::getenv("PATH");
  return path && IsOfficeOnPath(path);
}
