// Packed-message building: the parts of a packed message (packed_message.h)
// put together for one queue record and its packet, with what needs the run:
// the addresses and names of the networks, the MSGID serial, the mail tag,
// the list file, and the SEEN-BY and PATH lines merged in the packet.

#include "fido/message_writer.h"


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>

#include "fido/address.h"
#include "fido/packed_message.h"
#include "fido/packet.h"
#include "fido/packet_writer.h"
#include "fido/seenby.h"
#include "suite/dates.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace fido {

namespace {

// Writes to the packet through a small buffer; the position counts what is
// buffered. After a failed write it takes nothing more and keeps the failure.
class PacketOut final : public ByteSink {
 public:
  static constexpr std::size_t kBuffer = 32 * TextBlocks::kBlock;

  explicit PacketOut(suite::OpenedFile& packet) : packet_(packet) {}
  void Put(std::string_view bytes) override {
    if (!failure_.ok()) return;
    buf_ += bytes;
    if (buf_.size() >= kBuffer) Flush();
  }
  // Ok when everything put so far is written.
  const suite::Status& Flush() {
    if (buf_.empty() || !failure_.ok()) return failure_;
    if (suite::Status s = packet_.Write(std::string_view(buf_)); !s)
      failure_ = suite::Status::FromErrno(packet_.name(), s.ErrorOrIo());
    buf_.clear();
    return failure_;
  }
  std::int64_t Position() const override { return packet_.Position() + static_cast<std::int64_t>(buf_.size()); }

 private:
  suite::OpenedFile& packet_;
  std::string buf_;
  suite::Status failure_;
};

// A message that could not be written whole is taken back out of its packet.
suite::Status Failed(suite::OpenedFile& packet, AppendPoint point, suite::Status failure) {
  TakeBack(packet, point).IgnoreError("the write that failed is the one to report; the next run cuts the packet back");
  return failure;
}

// The message text in the queue file.
class QueueSource final : public ByteSource {
 public:
  explicit QueueSource(suite::OpenedFile& queue) : queue_(queue) {}
  std::string Read(std::size_t count) override { return queue_.ReadText(count); }

 private:
  suite::OpenedFile& queue_;
};

// A path of a queue record goes into the ".LST" file only when it names an
// existing, non-empty regular file and cannot break the list's lines. Only
// looked at, never written to.
bool ListablePath(suite::Runtime& rt, std::string_view path) {
  if (path.empty()) return false;
  for (const char c : path)
    if (static_cast<unsigned char>(c) < 32) return false;
  const suite::Result<suite::FileInfo> info = rt.host.disk().Stat(rt.host.Resolve(path));
  return info && info->kind == suite::FileKind::Regular && info->size > 0;
}

std::string OwnAddress(const suite::Runtime& rt) { return suite::RTrim(rt.Selected().SystemId); }

}  // namespace

std::string NewMessageSerial(suite::Runtime& rt) {
  const double value = rt.clock->PreciseSecondsOfDay() + 268435456.0 + std::floor(rt.Random() * 1000000.0);
  return Hex8(static_cast<std::int32_t>(static_cast<std::uint32_t>(std::nearbyint(value))), false);
}

std::string OriginLine(const suite::Runtime& rt, std::string_view originText, std::string_view gatewayText) {
  return OriginLine(OwnAddress(rt), originText, gatewayText);
}

suite::Status WritePackedMessage(PackContext& ctx, suite::MessageHeader& header, std::string_view tag,
                                 std::string_view seenBy, std::string_view gatewayText) {
  suite::Runtime& rt = ctx.rt;
  const MessageKind kind = KindOfArea(header.area);
  const bool netmail = IsNetMail(kind);
  const std::int64_t textLength = std::max<std::int32_t>(header.textLength, 0);
  QueueSource source(ctx.queue);
  TextBlocks text(source, textLength);

  // 1. The first block, and where the message was born.
  std::string first = text.Next();
  const bool fidoBorn =
      netmail ? rt.Network(header.fromNetwork).NetType == suite::kFidoNetwork : EchoMailFromFido(first);
  const std::string own = OwnAddress(rt);
  const std::string netName = suite::RTrim(rt.Selected().NetName);
  const std::string fromAddress = netmail && !fidoBorn ? own : suite::RTrim(header.fromAddress);
  const std::string toAddress = suite::RTrim(header.toAddress);
  const std::string pid = rt.ProgramWord + " " + rt.ProgramVersion;

  // 2. Where the message goes.
  const AppendPoint start = PositionForAppend(ctx.packet);
  PacketOut out(ctx.packet);

  // 3, 4. The packed-message header, names and subject.
  HeadFacts facts{kind, fromAddress, toAddress, textLength, -1, rt.NetworkNumber};
  if (kind == MessageKind::Email && !FieldText(header.attachedName).empty())
    facts.mailTagSize = suite::FileSize(rt, rt.paths.MailTag() + "\\EMAIL.TAG");
  const MessageHead head = PutHeaderAndNames(out, header, facts);

  // 6. Control lines of a message written on the board.
  const std::int64_t textStart = out.Position();
  if (!fidoBorn) {
    const std::string serial = header.messageId != 0 ? Hex8(header.messageId, true) : NewMessageSerial(rt);
    const std::string to = suite::TextBefore(suite::LTrim(toAddress), " ");
    std::string replyAddress = own, replyDomain = netName;
    if (header.replyId != 0 && header.toNetwork <= rt.networkCount &&
        rt.Network(header.toNetwork).NetType == suite::kFidoNetwork) {
      replyAddress = to;
      replyDomain = suite::RTrim(rt.Network(header.toNetwork).NetName);
    }
    PutControlLines(out, {.echoMail = !netmail,
                          .tag = tag,
                          .own = own,
                          .netName = netName,
                          .serial = serial,
                          .replyId = header.replyId,
                          .replyAddress = replyAddress,
                          .replyDomain = replyDomain,
                          .pid = pid,
                          .toAddress = to,
                          .arcmail = suite::EqualNoCase(suite::RTrim(header.fromName), "ARCmail")});
  }

  std::optional<std::int64_t> seenByAt;
  if (head.bare) {
    // The stored text (the mail tag at most) is not sent.
    ctx.queue.Seek(ctx.queue.Position() + text.Drop());
  } else {
    // 7. Stored control lines of EchoMail from FidoNet.
    if (fidoBorn && !netmail) RepairStoredControlLines(first, tag, fromAddress, toAddress);

    // 8. The text, line by line.
    const std::string originLine = OriginLine(own, ctx.fido.config.OriginText, gatewayText);
    seenByAt = PutText(out, head.textPrefix + first, text,
                       {.fidoBorn = fidoBorn, .networkNumber = rt.NetworkNumber, .gatewayText = gatewayText,
                        .originLine = originLine});
    first.clear();

    // 9. Tear and origin line of EchoMail written here.
    if (!netmail && !fidoBorn) PutTearAndOrigin(out, pid, originLine);
  }
  header.textLength = 0;

  // 10. An attached file of private mail is sent with the packet.
  if ((head.attribute & attr::kPrivate) && (head.attribute & attr::kFileAttached) && ctx.listFile != nullptr) {
    const std::string path = FieldText(header.attachedPath);
    if (ListablePath(rt, path))
      if (suite::Status s = ctx.listFile->WriteLine(path); !s)
        return Failed(ctx.packet, start, suite::Status::FromErrno(ctx.listFile->name(), s.ErrorOrIo()));
  }

  // 11. SEEN-BY and PATH.
  if (const suite::Status& s = out.Flush(); !s) return Failed(ctx.packet, start, s);
  if (!netmail)
    if (suite::Status s = RewriteSeenByAndPath(rt, ctx.fido.tables, ctx.packet, seenByAt, seenBy); !s)
      return Failed(ctx.packet, start, suite::Status::FromErrno(ctx.packet.name(), s.ErrorOrIo()));

  // 12. The end of the text, over what the merged lines left of the copied ones.
  const bool emptyText = ctx.packet.Position() == textStart;
  PutTextEnd(out, ctx.packet.Length() - ctx.packet.Position(), head.bare, emptyText);
  if (const suite::Status& s = out.Flush(); !s) return Failed(ctx.packet, start, s);
  return suite::Status::Ok();
}

namespace {

std::string TicText(suite::Runtime& rt, std::string_view toAddress) {
  const std::string own = OwnAddress(rt);
  std::string text = "\x01MSGID: " + own + " " + NewMessageSerial(rt) + "\r";
  text += "\x01PID: " + rt.ProgramWord + " " + rt.ProgramVersion + "\r";
  text += "\x01" "FLAGS: KFS\r";
  text += IntlAndPointLines(own, toAddress);
  text += '\0';
  return text;
}

}  // namespace

suite::Status WriteTicAttachMessages(PackContext& ctx, const suite::MessageHeader& header, std::string_view ticName,
                                     const std::tm& now) {
  suite::Runtime& rt = ctx.rt;
  const std::string from = suite::TextBefore(header.fromAddress, " via ");
  const std::string to = suite::RTrim(suite::TextBefore(header.toAddress, " via "));

  PackedMessageHeader m = HeaderBetween(from, to);
  m.attribute = attr::kPrivate | attr::kFileAttached | attr::kKillSent | attr::kLocal;
  m.dateTime = PackedDateText(now);
  const std::string head = suite::ToText(m.Encode());

  // Each message gets its own serial: a MSGID names one message only.
  const std::string first = TicText(rt, to);
  std::string second = TicText(rt, to);
  while (second == first) second = TicText(rt, to);

  const AppendPoint start = PositionForAppend(ctx.packet);
  PacketOut out(ctx.packet);
  out.Put(head);
  out.Put(std::string("SysOp\0Tick\0", 11) + std::string(ticName) + '\0');
  out.Put(first);
  out.Put(head);
  out.Put(std::string("SysOp\0Tick\0", 11) + FieldText(header.attachedName).substr(0, PackedMessageHeader::kSubjectLength) + '\0');
  out.Put(second);
  if (const suite::Status& s = out.Flush(); !s) return Failed(ctx.packet, start, s);
  return suite::Status::Ok();
}

suite::Status WriteTicAttachMessages(PackContext& ctx, const suite::MessageHeader& header, std::string_view ticName) {
  return WriteTicAttachMessages(ctx, header, ticName, ctx.rt.clock->Local());
}

}  // namespace fido
