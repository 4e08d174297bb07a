// vorlent: the console conversion engine.
#include "engine/run_engine.h"

int main(int argc, char* argv[]) {
  return run_engine(argc, argv);
}
