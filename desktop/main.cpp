// Lumetra: collect image files, set the options and make PDF files.
#include "desktop/lumetra_app.h"

int main(int argc, char** argv) {
  CLumetraApp app(argc, argv);
  return app.run();
}
