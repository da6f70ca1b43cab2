/*
 * Runs the set-up and returns its result, 0 or 1, as exit status.
 */
#include "printer/install/PrinterSetup.h"

int main() { return prinstal::InstallPrinter(); }
