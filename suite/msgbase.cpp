#include "suite/msgbase.h"

namespace suite {
MessageHeader MessageHeader::Decode(ByteView) { return {}; }
Bytes MessageHeader::Encode() const { return Bytes(kSize); }
QueueReader::QueueReader(Bytes data, std::string name) : data_(std::move(data)), name_(std::move(name)) {}
std::optional<QueueEntry> QueueReader::Next() { return std::nullopt; }
Status AppendQueueEntry(Runtime&, std::string_view, MessageHeader, std::string_view) { return Status::Ok(); }
std::int32_t UserNumberOfName(Runtime&, std::string_view) { return 1; }
std::string UserNameOfNumber(Runtime&, std::int32_t, std::int32_t) { return "SysOp"; }
void PostFileToSysop(Runtime&, std::string_view, std::string_view) {}
}  // namespace suite
