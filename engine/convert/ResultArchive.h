#pragma once
// An HTML result travels by mail as one ZIP archive holding the page and its
// pictures folder, so that the page opens with its pictures wherever the
// archive is unpacked: mail clients save attachments side by side, which
// breaks the page's links into "{name}_files/", and not every client or
// browser resolves the parts of a multipart/related page opened from disk.

#include <string>
#include <system_error>

// The pictures folder of an HTML result "{folder}/{name}.html":
// "{folder}/{name}_files".
[[nodiscard]] std::string HtmlResultPicturesFolder(const std::string& htmlPath);

// Writes "{name}.zip" (or the first free "{name}_{n}.zip") beside the HTML
// result, holding "{name}.html" and every regular file of its pictures folder
// as "{name}_files/{file}"; `archivePath` tells where. Links and anything but
// regular files are left out. Fails (writing nothing) when the whole would
// exceed what a ZIP without 64-bit extensions holds.
std::error_code WriteHtmlResultArchive(const std::string& htmlPath, std::string& archivePath);
