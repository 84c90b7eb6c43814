// The pass "Checking Unarchived Packets": every packet in the network
// directory, oldest first, is read message by message and each message is
// filed into one of the board's queue files; the packet is deleted when what
// came out of it is on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tosser {

struct Tosser;

// A packet shorter than its header is no packet and is deleted unread.
inline constexpr std::int64_t kShortestPacket = 58;
// A packet of ours of this size or less holds no message (header and end marker).
inline constexpr std::int64_t kEmptyPacket = 60;
// How much of a request's stored text the AreaFix and AllFix handling gets.
inline constexpr std::size_t kAreaFixTextLimit = 64 * 1024;

// Tosses every "*.PKT" of the network directory into the queue files.
void CheckUnarchivedPackets(Tosser& tosser);

// "  #####  ###.#%  \          \": the message number, the share of all packet
// bytes done and the packet name in lower case.
std::string ProgressLine(std::int32_t messageNumber, double percent, std::string_view packetName);
// "     Inbound Mail Performance:    nnKb     nnKb/Minute" for the network log.
std::string PerformanceLine(std::int64_t bytes, double seconds);

}  // namespace tosser
