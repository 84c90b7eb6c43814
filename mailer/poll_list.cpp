#include "mailer/poll_list.h"

namespace mailer {

void MarkImmediatePackets(suite::Runtime& rt, fido::FidoNet& fido) {
  (void)rt;
  (void)fido;
}

std::string WritePollList(suite::Runtime& rt, fido::FidoNet& fido) {
  (void)rt;
  (void)fido;
  return {};
}

}  // namespace mailer
