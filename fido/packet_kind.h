// What a waiting packet holds, told from its header and the first bytes of
// its messages: the kind of mail it carries, as the outbound run, the
// bundler and the mailer name it. All three tests on those bytes live here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fido/packet.h"

namespace suite {
struct Runtime;
}

namespace fido {

// The kinds of queued mail, and of the packets they are packed into.
enum class MailKind { EchoMail, NetMail, ArcMail, Attached, Tick };

// "EchoMail", "NetMail", "ArcMail", "Attached", "Tick".
std::string_view KindWord(MailKind kind);

// How much of a packet after its header tells its kind.
inline constexpr std::size_t kKindBlock = 1024;

// A packet's size, header and up to kKindBlock bytes after the header.
struct PacketStart {
  std::int64_t size = 0;
  PacketHeader header;
  std::string afterHeader;
};

// Reads the start of a packet file (board name) without creating or
// changing anything: nothing when the file is gone (another line sent it
// meanwhile) or shorter than a header. An open the system refuses ends the
// run (suite::FileErrorStop).
std::optional<PacketStart> ReadPacketStart(suite::Runtime& rt, std::string_view name);

// Whether the bytes hold a packed message of our own EchoMail: the subject's
// NUL directly followed by "AREA:" (any case), as the message writer puts the
// area line first in the text. The bundler archives such packets.
bool HoldsOwnEchoMail(std::string_view afterHeader);

// The kind of a packet waiting in the network directory as the packing
// passes see it, to continue it: "EchoMail" when the first "AREA:" (any
// case) is not followed by a blank; else "Tick" when "Tick" and a NUL occur;
// else "ArcMail" for "ARCmail" and a NUL; else "Attached" when its ".LST"
// file exists; else "NetMail".
MailKind WaitingPacketKind(std::string_view afterHeader, bool listExists);

// The kind of a packet as a mail session sees it, to hold EchoMail, ArcMail,
// Tick and Attached packets back during the Zone Mail Hour: "EchoMail" when
// the bytes hold our own EchoMail (HoldsOwnEchoMail), or an area line of the
// byte-1 form ("\x01" "AREA:", any case) that other programs write; else
// "ArcMail" for "ARCmail" and a NUL (any case); else "Tick" for "Tick" and a
// NUL; else "Attached" when its ".LST" file exists; else "NetMail".
MailKind SessionPacketKind(std::string_view afterHeader, bool listExists);

}  // namespace fido
