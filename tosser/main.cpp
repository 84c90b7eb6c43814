// notos, the tosser.
#include "suite/files.h"
#include "suite/runtime.h"
#include "tosser/tosser.h"

int main(int argc, char** argv) {
  try {
    return tosser::RunNotos(suite::JoinArguments(argc, argv));
  } catch (const suite::ProgramStop& stop) {
    // A ProgramStop unwinds the stack to here, so destructors run before the process exits.
    return stop.exitCode;
  }
}
