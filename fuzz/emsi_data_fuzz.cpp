// Fuzz target: any bytes as a line received in the EMSI handshake (the
// line ends at the first carriage return, as the line reader cuts it), and
// as the data part of an EMSI_DAT packet we build.
//
// Besides the sanitizers' checks: the remote's data is taken only when it
// starts with "{" after "**EMSI_DAT" and its length digits; the address list
// read from it holds no "@"; the session log's form of the line masks the
// very field that the password is read from (the masked line, read again,
// gives eight asterisks, or no password where the line had no such field),
// and never shows a non-empty password that the line carried there. A
// packet built from a data part that starts with "{" gives that data part
// back, followed by the CRC of what follows "**", with the length in its
// four digits.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "mailer/emsi_packet.h"
#include "suite/crc16.h"
#include "suite/serial_words.h"

namespace {

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "EMSI data reading broke a promise: %s\n", what.c_str());
  std::abort();
}

void CheckReceived(std::string_view line) {
  const auto data = mailer::KeptEmsiData(line);
  const std::string masked = suite::MaskEmsiPassword(line);
  if (!data) return;
  if ((*data)[0] != '{') Broken("kept data does not start with {");
  const std::string list = mailer::RemoteAddressList(*data);
  if (list.find('@') != std::string::npos) Broken("an address list with @: " + list);
  (void)mailer::FirstAddress(list);
  const std::string password = mailer::RemotePassword(*data);
  const auto again = mailer::KeptEmsiData(masked);
  if (!again) Broken("the masked line lost its data");
  const std::string maskedPassword = mailer::RemotePassword(*again);
  if (maskedPassword != "********" && !(password.empty() && maskedPassword.empty()))
    Broken("the mask missed the password field: " + maskedPassword);
}

void CheckBuilt(std::string_view part) {
  if (part.empty() || part[0] != '{' || part.find('\r') != std::string_view::npos) return;
  const std::string packet = mailer::EmsiDataPacket(part);
  const auto data = mailer::KeptEmsiData(packet);
  if (!data) Broken("our packet has no data");
  if (data->substr(0, data->size() - 4) != part) Broken("our packet does not carry its data part");
  if (packet.substr(10, 4) != fmt::format("{:04X}", part.size() & 0xFFFF)) Broken("wrong length digits");
  const std::string body = packet.substr(2, packet.size() - 6);
  if (packet.substr(packet.size() - 4) != fmt::format("{:04X}", suite::Crc16(body))) Broken("wrong CRC");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  CheckReceived(input.substr(0, input.find('\r')));
  CheckBuilt(input);
  return 0;
}
