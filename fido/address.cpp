#include "fido/address.h"

namespace fido {
FidoAddress FidoAddress::Parse(std::string_view) { return {}; }
std::string FidoAddress::Text() const { return FormatAddress(zone, net, node, point); }
bool FidoAddress::Matches(const FidoAddress&) const { return false; }
std::string FormatAddress(std::int16_t, std::int16_t, std::int16_t, std::int16_t) { return {}; }
std::int16_t AddressPart(std::string_view, std::string_view) { return 0; }
bool SameAddress(std::string_view, std::string_view) { return false; }
std::string NetNodeList(std::string_view) { return {}; }
}  // namespace fido
