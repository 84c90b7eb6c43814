// nodus: start-up, dispatch on the switch, shut-down.
#include "mailer/mailer.h"

namespace mailer {

int RunNodus(const std::string& commandLine) {
  (void)commandLine;
  return 0;
}

}  // namespace mailer
