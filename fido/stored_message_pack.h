// The two conversions between the front end's stored messages ("*.MSG",
// fido/stored_message.h) and packed messages, without files: what a stored
// message becomes in a packet (its addresses, where it goes, the packed
// message's bytes, its side files), and what a packed message becomes as a
// stored message. The tosser's conversion passes do the files around it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "fido/packed_message.h"
#include "fido/packet.h"
#include "fido/stored_message.h"

namespace fido {

struct Tables;

// Which mailer moves the mail, from the NET file's "frontend" (exact spelling).
enum class FrontEnd { Standalone, FrontDoor, Other };
FrontEnd FrontEndOf(std::string_view netFileValue);

// How much of the text behind the header the control lines are looked for in.
inline constexpr std::size_t kStoredFirstBlock = 1024;

// A text field of a stored message: the bytes before its first NUL, trailing
// blanks removed.
std::string StoredField(std::string_view field);

// The message's addresses. The header's own zone and point words are never
// used: zones come from the INTL, MSGID and REPLY lines of the first block
// (MSGID decides the origin zone over INTL, REPLY the destination zone),
// points from FMPT and TOPT; a zone still 0 is taken from the board's own
// addresses (the first alias with the origin's net and node gives the origin
// zone; the destination zone is the origin zone, else the zone of the first
// alias with the destination's net and node).
struct StoredAddresses {
  FidoAddress origin, destination;
};
StoredAddresses FindStoredAddresses(const StoredMessageHeader& h, std::string_view firstBlock,
                                    const std::vector<FidoAddress>& aliases);

// What becomes of one stored message.
struct StoredMessagePlan {
  StoredAddresses address;
  bool local = false;      // addressed to one of the board's own addresses
  bool leave = false;      // left in place for the front end (FrontDoor, not local)
  bool cutSubject = false;  // an outgoing attach: the packet's subject is the bare file name
  // Side files for the gateway's own mailer (Standalone, not local):
  std::string attachPath;                 // to be listed in the packet's ".LST" (not yet judged)
  std::vector<std::string> requestNames;  // one line each in the destination's ".REQ"
  bool immediate = false;                 // the packet's ".IMM"
};
StoredMessagePlan PlanStoredMessage(const StoredMessageHeader& h, std::string_view firstBlock, const Tables& tables,
                                    FrontEnd frontEnd);

// The header of the packet that carries a converted stored message: from
// the message's origin to its destination, dated `now`, no password.
PacketHeader StoredMessagePacketHeader(const StoredAddresses& address, const std::tm& now);

// The packed message of a stored message: the 34-byte header (type 2, the
// nets and nodes, the attribute unchanged, cost 0, the date text of at most
// 19 characters), the recipient, sender and subject (each up to its first
// NUL, trailing blanks removed, cut to the packed form's widths; an outgoing
// attach's subject cut to the text behind its last "\" or "/"), then the text
// up to its first NUL (`first`, then the rest from `rest`), and one NUL. A
// text with no NUL runs to the end of the source. True when the text had its
// NUL.
bool PutStoredMessage(ByteSink& out, const StoredMessageHeader& h, const StoredMessagePlan& plan,
                      std::string_view first, ByteSource& rest);

// A whole packet of one stored message in memory, for a stored message held
// in memory (`file` is the stored message file: header and text); empty when
// the file is shorter than the header.
std::string PackStoredMessageFile(std::string_view file, const StoredMessagePlan& plan, const std::tm& now);

// ---------------------------------------------------------- the other way

// The stored-message header of a packed message: names and subject (cut to
// their fields), the date text, nets and nodes, the attribute; the zones from
// the MSGID and INTL lines of the text's start (the destination zone is the
// origin zone without an INTL line), the points from FMPT and TOPT.
StoredMessageHeader StoredHeaderOf(const PackedMessageHeader& m, std::string_view toName, std::string_view fromName,
                                   std::string_view subject, std::string_view textStart);

// The full path for an attach's bare subject from the lines of the packet's
// ".LST": the first line that ends in the subject after a "\" or "/" (or is
// the subject). The subject unchanged when it holds a backslash already or no
// line fits.
std::string CompleteAttachSubject(std::string_view subject, const std::vector<std::string>& listLines);

// "NetMail", "Attached" (file-attached bit) or "FileReq" (file-request bit).
std::string_view StoredKindWord(std::uint16_t attribute);

}  // namespace fido
