// vexelPrn: the print job processor the port monitor starts for each job.
#include "printer/jobproc/PrintJob.h"

int main(int argc, char** argv) { return jobproc::VexelPrnMain(argc, argv); }
