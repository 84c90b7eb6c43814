#include "fido/phone_lookup.h"

namespace fido {

std::string NodelistLookup(suite::Runtime& rt, const Tables& tables, std::string_view address) {
  (void)rt;
  (void)tables;
  (void)address;
  return "Missing";
}

std::string DialTranslation(suite::Runtime& rt, std::string_view number) {
  (void)rt;
  return std::string(number);
}

}  // namespace fido
