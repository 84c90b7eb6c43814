// nodus, the mailer.
#include "mailer/mailer.h"
#include "suite/files.h"
#include "suite/runtime.h"

int main(int argc, char** argv) {
  try {
    return mailer::RunNodus(suite::JoinArguments(argc, argv));
  } catch (const suite::ProgramStop& stop) {
    // A stop thrown before RunNodus enters its own try block still becomes the exit code.
    return stop.exitCode;
  }
}
