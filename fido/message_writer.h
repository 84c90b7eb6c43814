// Packed-message building: one board message (header in memory, text in the
// queue file) becomes one packed message at the end of the open packet, with
// attribute bits, FidoNet control lines, the text converted line by line,
// tear and origin lines, and SEEN-BY and PATH for EchoMail. Also the pair of
// file-attach messages that carry a TIC file and its file.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "fido/config.h"
#include "suite/msgbase.h"
#include "suite/status.h"

namespace suite {
struct Runtime;
class OpenedFile;
}  // namespace suite

namespace fido {

// What a packing pass has open while it packs one message.
struct PackContext {
  suite::Runtime& rt;
  const FidoNet& fido;          // OriginText and the tables
  suite::OpenedFile& queue;     // positioned at the message's first text byte
  suite::OpenedFile& packet;    // the packet the message goes into
  suite::OpenedFile* listFile;  // the packet's ".LST" file (NetMail passes), or nullptr
};

// Appends one packed message for `header` to the packet. The text is read
// from the queue file in blocks of at most 1024 bytes and header.textLength
// is counted down to 0 as it is read; the queue file is left after the text.
// `tag`, `seenBy` (blank-separated net/node words) and `gatewayText` are
// empty for NetMail. A write that fails leaves the packet as it was before
// the message and is the result, naming the file; the caller ends its pass.
suite::Status WritePackedMessage(PackContext& ctx, suite::MessageHeader& header, std::string_view tag, std::string_view seenBy,
                        std::string_view gatewayText);

// Appends the two file-attach messages of a TIC file: the first carries the
// TIC file, the second the attached file of `header`. Dated `now`. Fails as
// WritePackedMessage does.
suite::Status WriteTicAttachMessages(PackContext& ctx, const suite::MessageHeader& header, std::string_view ticName,
                            const std::tm& now);
// The same, dated with the local clock.
suite::Status WriteTicAttachMessages(PackContext& ctx, const suite::MessageHeader& header, std::string_view ticName);

// A new MSGID serial: 8 lower-case hexadecimal digits from the time of day
// and a random number; always begins with "1".
std::string NewMessageSerial(suite::Runtime& rt);

// The origin line (ended by CR) of outgoing EchoMail: at most 79 characters
// before the CR, the origin text cut to make room for the gateway text and
// the own address.
std::string OriginLine(const suite::Runtime& rt, std::string_view originText, std::string_view gatewayText);

}  // namespace fido
