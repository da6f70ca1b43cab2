/*
 * Hands the arguments to the spooler's CUPS backend and returns its exit code.
 */
#include "platform/spooler/CupsBackend.h"

int main(int argc, char** argv) { return platform::spooler::RunCupsBackend(argc, argv); }
