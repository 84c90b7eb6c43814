// The names of our outbound mail, in one place for the programs that write
// them and the programs that read them (the tosser packs and bundles, the
// mailer sends, polls and deletes).
//
// Packet, in the network directory: day of month, hour, minute and second of
// its creation, two digits each, + ".PKT" ("06130522.PKT" for the 6th at
// 13:05:22). Its side files (fido/side_files.h) take the name without the
// extension. The mailer's empty first packet of a TSYNCH session is
// "FAKEPKT" + channel + ".PKT".
//
// Bundle, in the EchoMail directory, from the packet's header and the weekday:
//   both points 0        origin net - destination net, origin node -
//                        destination node, each as 4 hex digits of the
//                        unsigned 16-bit difference ("00000027")
//   destination point    "P" + the destination point in 7 hex digits
//   origin point         "B" + the origin point in 7 hex digits
// then "." + the weekday's two letters and "1": "00000027.Mo1". We write the
// day code as "Su" .. "Sa"; names from other systems ("0000FFFE.MO5") are
// read in any case, since the board's file system kept names in upper case
// and a Linux directory may give them in lower case.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "fido/packet.h"

namespace fido {

// "ddhhmmss.PKT" for the local time.
std::string PacketFileName(const std::tm& when);
// The packet name without its extension: the base of its side files.
std::string PacketBaseName(std::string_view packetName);
// Whether the name ends in ".PKT" (any case).
bool IsPacketName(std::string_view name);

// "FAKEPKT" + channel + ".PKT".
std::string SessionPacketName(int channel);
// Whether the name begins with "FAKEPKT" (any case): an empty session packet
// of the mailer, on any channel.
bool IsSessionPacketName(std::string_view name);

// The bundle name for a packet header and a weekday (0 Sunday .. 6 Saturday).
std::string BundleName(const PacketHeader& header, int weekday);
// Whether a name is a mail bundle's: it ends in a day code "MO", "TU", "WE",
// "TH", "FR", "SA" or "SU" (any case) and one digit, whatever comes before.
bool IsMailBundleName(std::string_view name);

}  // namespace fido
