#include "server/ui/QuorbisApp.h"

int main(int argc, char** argv) {
  CQuorbisApp app;
  return app.Run(argc, argv);
}
