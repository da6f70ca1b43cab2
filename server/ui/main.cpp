#include "server/core/conversion/ErrorReportSmtp.h"
#include "server/ui/QuorbisApp.h"

int main(int argc, char** argv) {
  // A mailed job's sender hears of its failure through the server's SMTP settings.
  SetErrorReportMailer(SendErrorReportMail);
  CQuorbisApp app;
  return app.Run(argc, argv);
}
