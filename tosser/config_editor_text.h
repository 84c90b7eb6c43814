// The texts and value steps of the configuration editor (/E): what a key
// makes of a setting, how an entry is shown, and the NET file lines written
// from the settings and tables in memory. No screen and no file here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fido/address.h"
#include "fido/config.h"
#include "fido/tables.h"

namespace suite {
struct Runtime;
}

namespace tosser {

// A route pattern as the routing editor shows it and a "route=" line holds
// it: "*:" for any zone, "*/" for any net, "*" for any node, ".*" for any
// point, no point part for point 0. (1, 105, -1, 0) gives 1:105/*.
std::string RoutePatternText(const fido::FidoAddress& pattern);
// A pattern typed into the routing editor: empty when it lacks ":" or "/";
// otherwise each part is -1 where the text has its wildcard ("*:", "*/",
// "/*", ".*", anywhere in the text) and else read as an address part.
std::optional<fido::FidoAddress> ParseRoutePattern(std::string_view text);

// A typed directory: upper-cased, trailing blanks and one backslash taken
// off; a bare drive keeps its backslash. c:\orin\netmail\ gives
// C:\ORIN\NETMAIL, c: gives C:\.
std::string NormalisedPath(std::string_view typed);
// The archive method after this one: ARC, ARJ, LHA, PAK, PKPAK, ZIP, ZOO and
// round again; any other value gives ZIP.
std::string NextArchiveMethod(std::string_view method);
// "Standalone" gives "FrontDoor"; any other value (also "standalone") gives "Standalone".
std::string NextFrontEnd(std::string_view frontEnd);
// Call methods H, L, P in a ring; another value stays.
fido::CallMethod NextCallMethod(fido::CallMethod method);
// Session types E and 1 swapped; another value stays.
fido::SessionType NextSessionType(fido::SessionType session);

// The dialling list's column texts: "Hold", "Daily", "Always"; "TSYNCH",
// "EMSI", "BINKP"; empty for another letter.
std::string_view CallMethodText(fido::CallMethod method);
std::string_view SessionTypeText(fido::SessionType session);
// The 26 flag characters of access flags: "A" + bit for each set bit 0-25, a blank for a clear one.
std::string FlagCharacters(std::int32_t flags);
// Flags with bit (0-25) turned over.
std::int32_t ToggleFlag(std::int32_t flags, int bit);

// The rows of the dialling list's two screens, and the routing and AKA rows.
std::string DialPhoneRow(const fido::DialEntry& entry);
std::string DialFlagsRow(const fido::DialEntry& entry);
std::string RouteRow(const fido::RouteEntry& entry);
std::string AliasRow(const fido::AliasEntry& entry);

// "dial=" + address, phone, call letter and session letter; then, when a
// password is set or a flag, " " + the three passwords and the flags
// separated by "/".
std::string DialLine(const fido::DialEntry& entry);
// "route=" + via address + " " + pattern text.
std::string RouteLine(const fido::RouteEntry& entry);

// The zones text of the selected network: lowest-highest over its zone
// entries (a single zone z gives z-z), "9999-9999" without any.
std::string ZonesText(suite::Runtime& rt, const fido::Tables& tables);

// Which table entries the editor shows and writes for the selected network:
// those whose zone (the via zone for a route) the zone table gives to it;
// for the AKAs further not the primary address (the right-trimmed SystemId).
bool DialMember(suite::Runtime& rt, const fido::Tables& tables, const fido::DialEntry& entry);
bool RouteMember(suite::Runtime& rt, const fido::Tables& tables, const fido::RouteEntry& entry);
bool AliasMember(suite::Runtime& rt, const fido::Tables& tables, const fido::AliasEntry& entry);

// The NET file the editor writes on leaving, lines ended by CR LF: systemid,
// server, netdir, archive, frontend, netdir2, nodelist, origin, zones, then
// the member dial, route and alias lines in table order.
std::string NetFileText(suite::Runtime& rt, const fido::FidoNet& fido, std::string_view zonesText);

}  // namespace tosser
