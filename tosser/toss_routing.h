// Where a tossed message is queued: LOCAL.NET for the board, SPOOL.NET for
// other FidoNet systems, DISTRIB.NET for other board networks, or the
// validation file of the packet's network; and the gateway mail, NetMail to
// "<network> Gateway" that crosses into another board network.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fido/tables.h"
#include "suite/msgbase.h"

namespace tosser {

struct Tosser;

enum class Queue { Local, Spool, Distrib, Validate };

// The queue file's name in the data directory; the validation file is
// "validate." + the network number.
std::string QueueFileName(Tosser& tosser, Queue queue, std::int16_t validateNetwork);

// The facts about a message that decide its queue.
struct RoutingFacts {
  bool echoMail = false;
  bool fileAttached = false;
  fido::AreaFlags flags;     // of the message's board area (EchoMail)
  std::string_view firstPiece;  // the start of the packet text ("Subject: " of gateway mail)
};

// Chooses the queue; for gateway mail also rewrites the to user, name,
// address, network and subject.
Queue RouteMessage(Tosser& tosser, suite::MessageHeader& header, const RoutingFacts& facts);

// Gateway mail: NetMail to one of our addresses whose to name contains
// " Gateway". False when the name names no network or the subject holds no
// "@" (the message then stays local mail); else the header rewritten and the
// queue chosen.
bool RouteGatewayMail(Tosser& tosser, suite::MessageHeader& header, std::string_view firstPiece, Queue& queue);

}  // namespace tosser
