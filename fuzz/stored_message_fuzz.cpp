// Fuzz target: any bytes as a stored message file ("N.MSG"), turned into a
// packet the way the tosser's conversion does it (the plan for the message
// under each front end, the packet header, the packed message), and the
// packet read back by the project's packet reader.
//
// Promises, besides the sanitizers' checks:
//   - a file shorter than the 190-byte header makes no packet;
//   - the packet holds at most a fixed number of bytes more than the file
//     (memory bounded by the input);
//   - the reader takes the packet as one whole message and its end marker,
//     nothing damaged, the text ended by its NUL and nothing after the marker;
//   - the packet's addresses are the plan's, the message's nets, nodes and
//     attribute the header's, the names and the subject the stored fields (up
//     to their NUL, trailing blanks removed, cut to 35 and 71 characters; an
//     outgoing attach's subject its bare file name), the text the stored
//     text up to its first NUL;
//   - the plan keeps to its front end: FrontDoor leaves exactly the messages
//     not addressed to the board, other front ends make no side files, and a
//     request's lines put together again are its subject;
//   - the stored header made back from the packed message holds the same names.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "fido/packet.h"
#include "fido/packet_reader.h"
#include "fido/stored_message.h"
#include "fido/stored_message_pack.h"
#include "fido/tables.h"
#include "suite/files.h"
#include "suite/memory_disk.h"

namespace {

[[noreturn]] void Broken(const char* what, long long a = 0, long long b = 0) {
  std::fprintf(stderr, "stored message conversion broke a promise: %s (%lld, %lld)\n", what, a, b);
  std::abort();
}

void Check(bool ok, const char* what, long long a = 0, long long b = 0) {
  if (!ok) Broken(what, a, b);
}

// The packet header, the packed header and the names with their NULs, and
// the text's NUL and the end marker.
constexpr std::size_t kMostAdded = fido::PacketHeader::kSize + fido::PackedMessageHeader::kSize + 144 + 3;

const fido::Tables& Board() {
  static const fido::Tables tables = [] {
    fido::Tables t;
    t.AliasTable = {fido::FidoAddress::Parse("1:105/42"), fido::FidoAddress::Parse("2:280/42.3")};
    return t;
  }();
  return tables;
}

std::string Cut(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

void Convert(std::string_view file, fido::FrontEnd frontEnd) {
  const fido::StoredMessageHeader h = fido::StoredMessageHeader::Decode(
      suite::ByteView(reinterpret_cast<const std::byte*>(file.data()), fido::StoredMessageHeader::kSize));
  const std::string_view text = file.substr(fido::StoredMessageHeader::kSize);
  const std::string_view first = text.substr(0, std::min(text.size(), fido::kStoredFirstBlock));
  const fido::StoredMessagePlan plan = fido::PlanStoredMessage(h, first, Board(), frontEnd);

  Check(plan.leave == (frontEnd == fido::FrontEnd::FrontDoor && !plan.local), "leave against the front end");
  if (frontEnd != fido::FrontEnd::Standalone)
    Check(plan.attachPath.empty() && plan.requestNames.empty() && !plan.immediate, "side files off Standalone");
  if (!plan.requestNames.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < plan.requestNames.size(); ++i) joined += (i == 0 ? "" : " ") + plan.requestNames[i];
    Check(joined == fido::StoredField(h.subject), "request lines are not the subject");
  }
  if (plan.leave) return;

  std::tm now{};
  now.tm_year = 94;
  now.tm_mon = 10;
  now.tm_mday = 6;
  const std::string packet = fido::PackStoredMessageFile(file, plan, now);
  Check(!packet.empty(), "no packet of a whole header");
  Check(packet.size() <= file.size() + kMostAdded, "packet larger than its bound", static_cast<long long>(packet.size()),
        static_cast<long long>(file.size()));

  suite::MemoryDisk disk;
  const suite::HostPath path = "/06130522.PKT";
  {
    auto made = disk.Open(path, {.write = true, .create = true});
    if (!made) Broken("memory disk open");
    if (!(*made)->Write(suite::ByteView(reinterpret_cast<const std::byte*>(packet.data()), packet.size())))
      Broken("memory disk write");
  }
  auto opened = disk.Open(path, {.read = true});
  if (!opened) Broken("memory disk open");
  suite::OpenedFile opened_file(std::move(*opened), suite::OpenMode::Binary, true, false, 0, "06130522.PKT", path);
  fido::PacketReader reader(opened_file);
  Check(reader.Start(), "packet without its header");
  Check(reader.header().Origin() == plan.address.origin, "packet origin");
  Check(reader.header().Destination() == plan.address.destination, "packet destination");
  Check(reader.Next() == fido::PacketItem::Message, "no message in the packet");
  const fido::PackedMessageHeader& m = reader.message();
  Check(m.origNet == h.origNet && m.origNode == h.origNode && m.destNet == h.destNet && m.destNode == h.destNode,
        "nets and nodes");
  Check(m.attribute == h.attribute, "attribute", m.attribute, h.attribute);
  Check(reader.toName() == Cut(fido::StoredField(h.toName), 35), "recipient name");
  Check(reader.fromName() == Cut(fido::StoredField(h.fromName), 35), "sender name");
  std::string subject = fido::StoredField(h.subject);
  if (plan.cutSubject) {
    const std::size_t cut = subject.find_last_of("\\/");
    if (cut != std::string::npos) subject = subject.substr(cut + 1);
  }
  Check(reader.subject() == Cut(subject, 71), "subject");
  std::string readText, piece;
  while (reader.ReadText(piece)) readText += piece;
  Check(reader.TextHadNul(), "text without its NUL");
  const std::size_t nul = text.find('\0');
  Check(readText == text.substr(0, nul), "text", static_cast<long long>(readText.size()));
  const std::int64_t afterText = reader.position();
  Check(reader.Next() == fido::PacketItem::End, "more than one message");
  Check(static_cast<std::int64_t>(packet.size()) == afterText + 2 && packet.ends_with(std::string(2, '\0')),
        "not the end marker right after the text", afterText, static_cast<long long>(packet.size()));

  const fido::StoredMessageHeader back =
      fido::StoredHeaderOf(m, reader.toName(), reader.fromName(), reader.subject(), readText.substr(0, 1024));
  const fido::StoredMessageHeader again = fido::StoredMessageHeader::Decode(back.Encode());
  Check(fido::StoredField(again.toName) == fido::StoredField(reader.toName()), "stored recipient back");
  Check(fido::StoredField(again.fromName) == fido::StoredField(reader.fromName()), "stored sender back");
  Check(fido::StoredField(again.subject) == fido::StoredField(reader.subject()), "stored subject back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  std::tm now{};
  if (size < fido::StoredMessageHeader::kSize) {
    Check(fido::PackStoredMessageFile(file, {}, now).empty(), "packet of a file shorter than a header");
    return 0;
  }
  for (const fido::FrontEnd f : {fido::FrontEnd::Standalone, fido::FrontEnd::FrontDoor, fido::FrontEnd::Other})
    Convert(file, f);
  return 0;
}
