/*
 * Converts between the Fido configuration in memory and its text: the rows and fields of the list
 * editors, typed route patterns and paths, and the lines of the NET file. The Next functions step
 * a setting through its choices, and the editors store the result. The Member functions pick the
 * selected network's entries out of tables shared by all networks; the list screens and
 * NetFileText both use them, so the entries listed are the entries written. Nothing is kept
 * between calls: the selected network is read from the runtime each time.
 */
#include "tosser/config_editor_text.h"

#include <algorithm>
#include <array>

#include "suite/runtime.h"
#include "suite/text.h"

namespace tosser {

using fido::CallMethod;
using fido::FidoAddress;
using fido::SessionType;

std::string RoutePatternText(const FidoAddress& p) {
  std::string text = p.zone == -1 ? "*:" : suite::IntStr(p.zone) + ":";
  text += p.net == -1 ? "*/" : suite::IntStr(p.net) + "/";
  text += p.node == -1 ? "*" : suite::IntStr(p.node);
  if (p.point == -1)
    text += ".*";
  else if (p.point > 0)
    text += "." + suite::IntStr(p.point);
  return text;
}

std::optional<FidoAddress> ParseRoutePattern(std::string_view text) {
  if (text.find(':') == std::string_view::npos || text.find('/') == std::string_view::npos) return std::nullopt;
  const auto has = [&](std::string_view s) { return suite::InStrNoCase(text, s) > 0; };
  FidoAddress p;
  p.zone = has("*:") ? std::int16_t{-1} : fido::AddressPart(text, "ZONE");
  p.net = has("*/") ? std::int16_t{-1} : fido::AddressPart(text, "NET");
  p.node = has("/*") ? std::int16_t{-1} : fido::AddressPart(text, "NODE");
  p.point = has(".*") ? std::int16_t{-1} : fido::AddressPart(text, "POINT");
  return p;
}

std::string NormalisedPath(std::string_view typed) {
  std::string path = suite::PathNoSlash(suite::Upper(typed));
  // A bare drive such as "C:" means the current directory of that drive, so the backslash is put
  // back to name its root.
  if (path.size() == 2 && path[1] == ':') path += '\\';
  return path;
}

// Goes round the ring, from ZOO back to ARC. The comparison is exact, so an unlisted method, or
// one in lower case, becomes ZIP.
std::string NextArchiveMethod(std::string_view method) {
  static constexpr std::array<std::string_view, 7> kRing = {"ARC", "ARJ", "LHA", "PAK", "PKPAK", "ZIP", "ZOO"};
  const auto at = std::find(kRing.begin(), kRing.end(), method);
  if (at == kRing.end()) return "ZIP";
  return std::string(std::next(at) == kRing.end() ? kRing.front() : *std::next(at));
}

std::string NextFrontEnd(std::string_view frontEnd) {
  // Any value other than "Standalone", an empty one included, becomes "Standalone".
  return frontEnd == "Standalone" ? "FrontDoor" : "Standalone";
}

CallMethod NextCallMethod(CallMethod method) {
  switch (method) {
    case CallMethod::Hold: return CallMethod::Daily;
    case CallMethod::Daily: return CallMethod::Always;
    case CallMethod::Always: return CallMethod::Hold;
  }
  return method;
}

SessionType NextSessionType(SessionType session) {
  switch (session) {
    case SessionType::Tsynch: return SessionType::Emsi;
    case SessionType::Emsi: return SessionType::Tsynch;
    // Binkp is not part of the toggle, so such an entry keeps its session type when the key is
    // pressed.
    default: return session;
  }
}

std::string_view CallMethodText(CallMethod method) {
  switch (method) {
    case CallMethod::Hold: return "Hold";
    case CallMethod::Daily: return "Daily";
    case CallMethod::Always: return "Always";
  }
  return {};
}

std::string_view SessionTypeText(SessionType session) {
  switch (session) {
    case SessionType::Tsynch: return "TSYNCH";
    case SessionType::Emsi: return "EMSI";
    case SessionType::Binkp: return "BINKP";
  }
  return {};
}

std::string FlagCharacters(std::int32_t flags) {
  // The string is always 26 characters, each letter at its own place: flags 5 (bits 0 and 2) give
  // "A C" and 23 blanks. Bits 26 and above are not shown.
  std::string text(26, ' ');
  const auto bits = static_cast<std::uint32_t>(flags);
  for (int bit = 0; bit < 26; ++bit)
    if ((bits >> bit) & 1u) text[static_cast<std::size_t>(bit)] = static_cast<char>('A' + bit);
  return text;
}

std::int32_t ToggleFlag(std::int32_t flags, int bit) {
  // Only the given bit changes, so bits without a letter survive editing: 5 with bit 2 turned over
  // gives 1. The shift is done unsigned to stay clear of the sign bit.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(flags) ^ (1u << bit));
}

namespace {
// A column of the dialling list: the text right-aligned in 6 and a blank;
// nothing at all for an empty text.
std::string LetterColumn(std::string_view text) { return text.empty() ? "" : suite::PadLeft(text, 6) + " "; }
}  // namespace

// A method or session type without a text takes no room at all, so what follows it moves 7 columns
// to the left.
std::string DialPhoneRow(const fido::DialEntry& e) {
  return suite::PadRight(e.address.Text(), 23) + " " + suite::PadRight(e.Phone, 24) + " " +
         LetterColumn(CallMethodText(e.Method)) + LetterColumn(SessionTypeText(e.Session));
}

std::string DialFlagsRow(const fido::DialEntry& e) {
  return suite::PadRight(e.address.Text(), 23) + " " + suite::PadRight(e.SessionPassword, 8) + " " +
         suite::PadRight(e.AreaFixPassword, 8) + " " + suite::PadRight(e.AllFixPassword, 8) + " " +
         FlagCharacters(e.AccessFlags);
}

std::string RouteRow(const fido::RouteEntry& e) {
  return suite::PadRight(e.via.Text(), 23) + " " + suite::PadRight(RoutePatternText(e.pattern), 23);
}

std::string AliasRow(const fido::AliasEntry& e) { return suite::PadRight(e.Text(), 23); }

std::string DialLine(const fido::DialEntry& e) {
  std::string line = "dial=" + e.address.Text() + " " + suite::RTrim(e.Phone) + " " +
                     static_cast<char>(e.Method) + " " + static_cast<char>(e.Session);
  const std::string session = suite::RTrim(e.SessionPassword), areaFix = suite::RTrim(e.AreaFixPassword),
                    allFix = suite::RTrim(e.AllFixPassword);
  // The last group is left out only when all of it is empty. Otherwise all four parts are written,
  // empty ones too, so that the slashes keep their places: only an AreaFix password ABC and flags
  // 1 give "/ABC//1".
  if (session.empty() && areaFix.empty() && allFix.empty() && e.AccessFlags == 0) return line;
  return line + " " + session + "/" + areaFix + "/" + allFix + "/" + suite::LongStr(e.AccessFlags);
}

// The packet name of the route is not written; it belongs to a packing pass, not to the
// configuration.
std::string RouteLine(const fido::RouteEntry& e) { return "route=" + e.via.Text() + " " + RoutePatternText(e.pattern); }

// Gives the lowest and highest zone of the network as one range, gaps included: zones 1 and 3 give
// "1-3". The flag makes the first zone found set both ends, as the starting 0 would otherwise
// always be the lowest.
std::string ZonesText(suite::Runtime& rt, const fido::Tables& tables) {
  bool any = false;
  std::int16_t low = 0, high = 0;
  for (const fido::ZoneEntry& z : tables.ZoneTable) {
    if (z.network != rt.NetworkNumber) continue;
    low = any ? std::min(low, z.zone) : z.zone;
    high = any ? std::max(high, z.zone) : z.zone;
    any = true;
  }
  if (!any) return "9999-9999";
  return suite::IntStr(low) + "-" + suite::IntStr(high);
}

bool DialMember(suite::Runtime& rt, const fido::Tables& t, const fido::DialEntry& e) {
  return fido::NetworkForZone(rt, t, e.address.zone) == rt.NetworkNumber;
}

bool RouteMember(suite::Runtime& rt, const fido::Tables& t, const fido::RouteEntry& e) {
  return fido::NetworkForZone(rt, t, e.via.zone) == rt.NetworkNumber;
}

// The system's own address is left out because the NET file already gives it as systemid.
bool AliasMember(suite::Runtime& rt, const fido::Tables& t, const fido::AliasEntry& e) {
  return fido::NetworkForZone(rt, t, e.zone) == rt.NetworkNumber && e.Text() != suite::RTrim(rt.Selected().SystemId);
}

// The zones come from the caller, not from the zone table, so that a range typed on the main
// screen is what gets written. Entries follow in table order.
std::string NetFileText(suite::Runtime& rt, const fido::FidoNet& fido, std::string_view zonesText) {
  const fido::FidoNetConfig& c = fido.config;
  const fido::Tables& t = fido.tables;
  std::string text;
  const auto line = [&](std::string_view l) {
    text += l;
    text += "\r\n";
  };
  line("systemid=" + suite::RTrim(rt.Selected().SystemId));
  line("server=" + c.ServerAddress);
  line("netdir=" + c.OutboundDir);
  line("archive=" + c.ArchiveMethod);
  line("frontend=" + c.FrontEnd);
  line("netdir2=" + c.EchoMailDir);
  line("nodelist=" + c.NodelistName);
  line("origin=" + c.OriginText);
  line("zones=" + std::string(zonesText));
  for (const fido::DialEntry& e : t.DialTable)
    if (DialMember(rt, t, e)) line(DialLine(e));
  for (const fido::RouteEntry& e : t.RouteTable)
    if (RouteMember(rt, t, e)) line(RouteLine(e));
  for (const fido::AliasEntry& e : t.AliasTable)
    if (AliasMember(rt, t, e)) line("alias=" + e.Text());
  return text;
}

}  // namespace tosser
