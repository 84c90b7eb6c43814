/*
 * Makes and recognises the names of packets, per-channel session packets and day-coded mail
 * bundles. Makers and tests share the same extension, prefix and day codes, so a change to one of
 * these constants reaches both sides. A session packet name also passes IsPacketName, so telling
 * the two apart takes IsSessionPacketName as well.
 */
#include "fido/outbound_names.h"

#include <array>
#include <cstdio>

#include "suite/text.h"

namespace fido {

namespace {

constexpr std::string_view kPacketExtension = ".PKT";
constexpr std::string_view kSessionPacketPrefix = "FAKEPKT";
// Sunday first, as std::tm counts weekdays.
constexpr std::array<std::string_view, 7> kDayCodes{"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};

std::string Hex(unsigned value, int digits) {
  char buf[16];
  // The width is only a minimum, so the cut below drops higher digits of a larger value; digits
  // must stay below 16 to fit buf.
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  std::string s = buf;
  return s.substr(s.size() - static_cast<std::size_t>(digits));
}

bool EndsWithNoCase(std::string_view text, std::string_view key) {
  return text.size() >= key.size() && suite::EqualNoCase(text.substr(text.size() - key.size()), key);
}

}  // namespace

std::string PacketFileName(const std::tm& when) {
  char buf[32];
  // The 4th at 13:05:09 gives "04130509.PKT".
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d", when.tm_mday % 100, when.tm_hour % 100, when.tm_min % 100,
                when.tm_sec % 100);
  return buf + std::string(kPacketExtension);
}

std::string PacketBaseName(std::string_view packetName) {
  const std::string name = suite::Trim(packetName);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool IsPacketName(std::string_view name) { return EndsWithNoCase(name, kPacketExtension); }

std::string SessionPacketName(int channel) {
  return std::string(kSessionPacketPrefix) + std::to_string(channel) + std::string(kPacketExtension);
}

bool IsSessionPacketName(std::string_view name) {
  return name.size() >= kSessionPacketPrefix.size() &&
         suite::EqualNoCase(name.substr(0, kSessionPacketPrefix.size()), kSessionPacketPrefix);
}

std::string BundleName(const PacketHeader& header, int weekday) {
  std::string base;
  if (header.origPoint == 0 && header.destPoint == 0) {
    // A negative difference wraps to 16 bits: from 250/1 to 251/3 the base is "FFFFFFFE".
    base = Hex(static_cast<std::uint16_t>(header.origNet - header.destNet), 4) +
           Hex(static_cast<std::uint16_t>(header.origNode - header.destNode), 4);
  } else if (header.origPoint == 0) {
    base = "P" + Hex(header.destPoint, 7);
  } else {
    // Also reached when both sides have a point; the destination point then does not show in the
    // name.
    base = "B" + Hex(header.origPoint, 7);
  }
  // The double remainder brings a negative weekday into 0 to 6: -1 becomes 6, "Sa".
  return base + "." + std::string(kDayCodes[static_cast<std::size_t>(((weekday % 7) + 7) % 7)]) + "1";
}

bool IsMailBundleName(std::string_view name) {
  // Only the last three characters are examined, and any digit passes, not just the 1 that
  // BundleName writes.
  if (name.size() < 3) return false;
  const char digit = name.back();
  if (digit < '0' || digit > '9') return false;
  const std::string_view day = name.substr(name.size() - 3, 2);
  for (const std::string_view d : kDayCodes)
    if (suite::EqualNoCase(day, d)) return true;
  return false;
}

}  // namespace fido
