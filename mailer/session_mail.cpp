#include "mailer/session_mail.h"

namespace mailer {

void PrepareSessionMail(suite::Runtime& rt, fido::FidoNet& fido, std::string_view addressList,
                        std::string_view mode) {
  (void)rt;
  (void)fido;
  (void)addressList;
  (void)mode;
}

}  // namespace mailer
