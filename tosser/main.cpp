#include "suite/runtime.h"

int main(int argc, char** argv) {
  suite::Runtime rt;
  rt.commandLine = suite::JoinArguments(argc, argv);
  return 0;
}
