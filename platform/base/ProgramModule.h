#pragma once
// Modules of this program that are loaded on first use, so that the program
// starts without the libraries they pull in.

namespace platform {

// The module file name (e.g. "libquorbis_ocr.so") from the library folder
// beside the program's own folder (bin/../lib, the build's layout), else
// wherever the dynamic loader finds it; null when it cannot be loaded. The
// module stays loaded for the life of the process.
void* OpenProgramModule(const char* name);

}  // namespace platform
