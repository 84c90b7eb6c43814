// Packets that tests plant as waiting outbound are recorded as ours by the
// tosser's own code, as a packing pass records the packets it creates.
#pragma once

#include <string>
#include <string_view>

#include "suite/config.h"
#include "suite/runtime.h"
#include "support/board.h"
#include "fido/own_packets.h"

namespace tosstest {

// Records the board's file `relative` ("netmail/00000001.PKT") as a packet
// that network `network` created.
inline void RegisterWaitingPacket(const orintest::Board& board, std::string_view relative, int network = 2) {
  suite::Runtime rt;
  rt.host.LoadDrives(board.dir());
  const std::string record = board.Read("syspaths.cfg");
  rt.paths = suite::SystemPaths::Decode(suite::ToBytes(record));
  rt.NetworkNumber = static_cast<std::int16_t>(network);
  fido::RegisterOwnPacket(rt, board.Path(relative).string());
}

}  // namespace tosstest
