#pragma once
// Whether an office suite that can print Office documents is installed: the
// office stand-in is LibreOffice, found as "soffice" or "libreoffice" on PATH.

#include <string>

bool IsOfficeInstalled();
// The same search on an explicit PATH text.
bool IsOfficeOnPath(const std::string& pathList);
