// The texts of the EMSI handshake: the control sequences with their CRC, the
// EMSI_DAT packet as we build it, and what we take from the remote's packet.
// Pure text functions; the remote's text is read without trusting its length
// digits or its CRC (neither is checked, as partners get them wrong).
//
// A control sequence is "**" + the eight-character name + four upper-case
// hexadecimal digits of the CRC-16 (polynomial 0x1021, start 0) over the name.
// EMSI_DAT is "**EMSI_DAT" + four hexadecimal digits of the data part's
// length (low 16 bits) + the data part + the CRC over everything after "**":
//
//   {EMSI}{addresses}{password}{link codes}{compatibility codes}{product code}
//   {mailer name}{version}{serial}{IDENT}{[name][city][operator][phone][speed][flags]}
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mailer {

inline constexpr std::string_view kEmsiReq = "EMSI_REQ";
inline constexpr std::string_view kEmsiInq = "EMSI_INQ";
inline constexpr std::string_view kEmsiAck = "EMSI_ACK";
inline constexpr std::string_view kEmsiNak = "EMSI_NAK";

// "**" + name + CRC digits ("EMSI_REQ" gives "**EMSI_REQA77E"); the sender
// adds the carriage return.
std::string EmsiSequence(std::string_view name);

enum class EmsiRole { kCaller, kAnswerer };

// The six texts of the identification field, in their order.
struct EmsiIdentity {
  std::string systemName;
  std::string city;
  std::string sysopName;
  std::string phone;
  std::string speed;
  std::string flags;
};

struct EmsiDataFields {
  std::string addressList;  // our addresses, primary first, blank-separated
  std::string password;     // the session password for this remote, or empty
  EmsiRole role = EmsiRole::kCaller;
  std::string mailerName;
  std::string mailerVersion;
  std::string mailerSerial;  // at most 8 characters
  EmsiIdentity identity;
};

// The data part, from "{EMSI}" to the closing "]}".
std::string EmsiDataPart(const EmsiDataFields& fields);
// The whole packet without the carriage return: "**EMSI_DAT", the length
// digits, the data part and the CRC digits.
std::string EmsiDataPacket(std::string_view dataPart);

// The remote's data as a received line carries it: from the "{" five
// characters after the end of "**EMSI_DAT" (any case; after the four length
// digits) to the end of the line. Nothing when the line holds no EMSI_DAT or
// the data does not start with "{" there.
std::optional<std::string> KeptEmsiData(std::string_view line);

// The remote's address list from its kept data: the text between the first
// "}{" and the next "}", each "@" made a blank and each point zero (".0" not
// followed by a digit) dropped: "{EMSI}{1:2/3.0@fidonet 1:2/4@fidonet}..."
// gives "1:2/3 fidonet 1:2/4 fidonet". Empty when the data has no such field.
std::string RemoteAddressList(std::string_view keptData);
// The first word of an address list (its text before the first blank).
std::string FirstAddress(std::string_view addressList);
// The remote's session password: the third brace field of its data.
std::string RemotePassword(std::string_view keptData);

// Brace field n of the data, counted from 1 at its start ("{EMSI}" is 1, the
// address list 2, the password 3, link codes 4, compatibility codes 5, the
// product code 6, mailer name, version and serial 7 to 9); empty when the
// data has fewer fields. A field ends at its first "}".
std::string EmsiBraceField(std::string_view keptData, int n);
// The identification items: the texts between "[" and "]" after "{IDENT}{["
// (any case), at most six, as many as the data holds.
std::vector<std::string> EmsiIdentification(std::string_view keptData);

}  // namespace mailer
