// FidoNet packets (NAME.PKT): the packet header as entry #0, then each packed
// message. The file is opened read-only and never repaired; what the tosser
// would repair or skip is reported as damage:
//   - a file shorter than the 58-byte header,
//   - a packed message of a type other than 2 (reading goes on at the next
//     message header, as the tosser does),
//   - a message cut off by the end of the file,
//   - a missing end marker, or stray bytes where it should be.
// The password is shown only as "set" or "none".

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "fido/address.h"
#include "fido/packet.h"
#include "fido/packet_reader.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tools/msgview/source.h"

namespace msgview {

// FTS-0001 attribute bits, lowest first.
constexpr std::array<const char*, 16> kAttributeWords = {
    "Pvt",  "Crash", "Rcvd", "Sent", "File", "Transit", "Orphan", "KillSent",
    "Local", "Hold", "Bit10", "FReq", "RRReq", "IsRR", "AuditReq", "FUpdReq"};

std::string AttributeText(std::uint16_t attribute) {
  std::string out;
  for (std::size_t bit = 0; bit < kAttributeWords.size(); ++bit)
    if (attribute & (1u << bit)) out += (out.empty() ? "" : " ") + std::string(kAttributeWords[bit]);
  return out;
}

namespace {

// The text of a control line ("\x01INTL ...", "\x01" "FMPT ...") up to its CR; empty when absent.
std::string ControlLine(const std::string& text, std::string_view keyword) {
  const std::string key = "\x01" + std::string(keyword);
  std::size_t at = text.starts_with(key) ? 0 : text.find("\r" + key);
  if (at == std::string::npos) return {};
  if (text[at] == '\r') ++at;
  at += key.size();
  const std::size_t end = text.find('\r', at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The EchoMail tag: "AREA:" (any case) at the start of the text or of a
// line, not followed by a blank, up to the CR; empty for NetMail.
std::string AreaTag(const std::string& text) {
  const std::string upper = suite::Upper(text);
  for (std::size_t at = upper.find("AREA:"); at != std::string::npos; at = upper.find("AREA:", at + 1)) {
    if (at > 0 && text[at - 1] != '\r' && text[at - 1] != '\x01') continue;
    if (at + 5 < text.size() && text[at + 5] == ' ') return {};
    const std::size_t end = text.find('\r', at);
    return suite::Trim(text.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5));
  }
  return {};
}

class PacketSource : public Source {
 public:
  PacketSource(std::string name, std::unique_ptr<suite::OpenedFile> file)
      : name_(std::move(name)), file_(std::move(file)), reader_(*file_) {}
  std::string Kind() const override { return "packet"; }
  std::string Name() const override { return name_; }
  std::vector<std::string> Damage() const override { return damage_; }

  std::optional<Entry> Next() override {
    if (done_) return std::nullopt;
    if (!started_) {
      started_ = true;
      if (!reader_.Start()) {
        Note(fmt::format("{} bytes, shorter than the {}-byte packet header: not a packet", file_->Length(),
                         fido::PacketHeader::kSize));
        done_ = true;
        return std::nullopt;
      }
      return HeaderEntry();
    }
    for (;;) {
      const std::int64_t before = reader_.position();
      const fido::PacketItem item = reader_.Next();
      if (item == fido::PacketItem::End) {
        CheckEnd(before);
        done_ = true;
        return std::nullopt;
      }
      if (item == fido::PacketItem::Damaged) {
        const std::int64_t resumed = reader_.position();
        Note(fmt::format("offset {}: packed message of type {} (not 2); {}", reader_.messagePosition(),
                         reader_.message().type,
                         resumed >= reader_.length() ? std::string("no further message header, the rest is skipped")
                                                     : fmt::format("reading goes on at offset {}", resumed)));
        if (resumed >= reader_.length()) {
          done_ = true;
          return std::nullopt;
        }
        continue;
      }
      return MessageEntry();
    }
  }

 private:
  void Note(std::string line) { damage_.push_back(name_ + ": " + std::move(line)); }

  fido::FidoAddress Origin() const { return reader_.header().Origin(); }
  fido::FidoAddress Destination() const {
    fido::FidoAddress d = reader_.header().Destination();
    if (d.zone == 0) d.zone = Origin().zone;  // as the tosser reads it
    return d;
  }

  Entry HeaderEntry() const {
    const fido::PacketHeader& h = reader_.header();
    Entry e;
    e.number = 0;
    e.offset = 0;
    e.area = "packet header";
    e.from = "origin";
    e.fromAddress = Origin().Text();
    e.to = "destination";
    e.toAddress = Destination().Text();
    const std::string password = h.password.find_first_not_of('\0') == std::string::npos ? "none" : "set";
    e.subject = fmt::format("type {}, password {}, product code {:02X}", h.TypeText(), password, h.productCode);
    const bool type22 = h.layout == fido::PacketLayout::Type22;
    // A type 2.2 header carries no date.
    e.date = type22 ? std::string("none")
                    : fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", h.year, h.month + 1, h.day, h.hour,
                                  h.minute, h.second);
    auto num = [&](const char* name, std::int64_t v) { e.fields.push_back({name, v}); };
    auto txt = [&](const char* name, std::string v) { e.fields.push_back({name, std::move(v)}); };
    txt("origin", e.fromAddress);
    txt("destination", e.toAddress);
    txt("date", e.date);
    num("origNode", h.origNode);
    num("destNode", h.destNode);
    num("year", h.year);
    num("month", h.month);
    num("day", h.day);
    num("hour", h.hour);
    num("minute", h.minute);
    num("second", h.second);
    num("baud", h.baud);
    num("packetType", h.packetType);
    num("origNet", h.origNet);
    num("destNet", h.destNet);
    num("productCode", h.productCode);
    num("revisionMajor", h.revisionMajor);
    txt("password", password);
    num("origZone34", h.origZoneQ);
    num("destZone36", h.destZoneQ);
    num("auxNet", h.auxNet);
    num("capValid", h.capValid);
    num("productCodeHigh", h.productCodeHigh);
    num("revisionMinor", h.revisionMinor);
    num("capWord", h.capWord);
    num("origZone", h.origZone);
    num("destZone", h.destZone);
    num("origPoint", h.origPoint);
    num("destPoint", h.destPoint);
    num("productData", h.productData);
    if (type22) {
      txt("origDomain", h.origDomain);
      txt("destDomain", h.destDomain);
    }
    return e;
  }

  Entry MessageEntry() {
    const fido::PackedMessageHeader& m = reader_.message();
    Entry e;
    e.number = ++count_;
    e.offset = reader_.messagePosition();
    std::string piece;
    while (reader_.ReadText(piece)) e.text += piece;
    // A whole message is its header, three names and the text, each name and
    // the text ended by a NUL.
    const std::int64_t wholeEnd = e.offset + static_cast<std::int64_t>(fido::PackedMessageHeader::kSize +
                                                                        reader_.toName().size() + reader_.fromName().size() +
                                                                        reader_.subject().size() + e.text.size() + 4);
    cutOff_ = wholeEnd != reader_.position();
    if (cutOff_)
      Note(fmt::format("offset {}: message #{} is {}", e.offset, e.number,
                       reader_.position() >= reader_.length() ? "cut off by the end of the file"
                                                              : "damaged: its names do not end within 144 bytes"));

    const std::string tag = AreaTag(e.text);
    // The addresses as the header gives them, then INTL, FMPT and TOPT of NetMail.
    fido::FidoAddress from{Origin().zone, static_cast<std::int16_t>(m.origNet), static_cast<std::int16_t>(m.origNode),
                           Origin().point};
    fido::FidoAddress to{Destination().zone, static_cast<std::int16_t>(m.destNet),
                         static_cast<std::int16_t>(m.destNode), Destination().point};
    if (tag.empty()) {
      if (const std::string intl = ControlLine(e.text, "INTL "); !intl.empty()) {
        const std::size_t blank = intl.find(' ');
        if (blank != std::string::npos) {
          to = fido::FidoAddress::Parse(intl.substr(0, blank));
          from = fido::FidoAddress::Parse(suite::Trim(intl.substr(blank + 1)));
        }
      }
      if (const std::string p = ControlLine(e.text, "FMPT "); !p.empty())
        from.point = static_cast<std::int16_t>(suite::NumericValue(p));
      if (const std::string p = ControlLine(e.text, "TOPT "); !p.empty())
        to.point = static_cast<std::int16_t>(suite::NumericValue(p));
    }

    e.from = reader_.fromName();
    e.to = reader_.toName();
    e.fromAddress = from.Text();
    e.toAddress = to.Text();
    e.subject = reader_.subject();
    e.date = m.dateTime;
    e.textLength = static_cast<std::int64_t>(e.text.size());
    const std::string attributes = AttributeText(m.attribute);
    e.area = (tag.empty() ? std::string("NetMail") : tag) + (attributes.empty() ? "" : " (" + attributes + ")");
    auto num = [&](const char* name, std::int64_t v) { e.fields.push_back({name, v}); };
    auto txt = [&](const char* name, std::string v) { e.fields.push_back({name, std::move(v)}); };
    num("type", m.type);
    num("origNode", m.origNode);
    num("destNode", m.destNode);
    num("origNet", m.origNet);
    num("destNet", m.destNet);
    num("attribute", m.attribute);
    txt("attributeText", attributes);
    num("cost", m.cost);
    txt("dateTime", m.dateTime);
    txt("toName", e.to);
    txt("fromName", e.from);
    txt("subject", e.subject);
    txt("areaTag", tag);
    txt("fromAddress", e.fromAddress);
    txt("toAddress", e.toAddress);
    num("textLength", e.textLength);
    return e;
  }

  // The reader stopped at `at`: fine when a message header of type 0 was read
  // or the two bytes there are the end marker.
  void CheckEnd(std::int64_t at) {
    const std::int64_t length = reader_.length();
    if (reader_.position() >= length && at + static_cast<std::int64_t>(fido::PackedMessageHeader::kSize) <= length)
      return;  // a header of type 0 was read
    const std::int64_t left = length - at;
    if (left <= 0) {
      if (!cutOff_) Note(fmt::format("offset {}: no end marker after the last message", at));
      return;
    }
    std::array<std::byte, 2> marker{};
    file_->Seek(at);
    if (left >= 2 && file_->Read(marker) == 2 && marker[0] == std::byte{0} && marker[1] == std::byte{0}) return;
    Note(fmt::format("offset {}: {} stray byte{} where the end marker belongs", at, left, left == 1 ? "" : "s"));
  }

  std::string name_;
  std::unique_ptr<suite::OpenedFile> file_;
  fido::PacketReader reader_;
  std::vector<std::string> damage_;
  std::int64_t count_ = 0;
  bool cutOff_ = false;  // the last message read was not whole
  bool started_ = false;
  bool done_ = false;
};

}  // namespace

SourceKind PacketKind() {
  return {"packet", [](const suite::HostPath& path) { return HasExtension(path, ".PKT"); },
          [](suite::Runtime& rt, const suite::HostPath& path, std::string& error) -> std::unique_ptr<Source> {
            if (!IsRegularFile(rt, path, error)) return nullptr;
            // Read-only: the viewer never repairs a packet.
            auto opened = rt.host.disk().Open(path, {.read = true});
            if (!opened) {
              error = opened.message();
              return nullptr;
            }
            auto file = std::make_unique<suite::OpenedFile>(std::move(*opened), suite::OpenMode::Input, true, false, 0,
                                                            path.string(), path);
            return std::make_unique<PacketSource>(path.string(), std::move(file));
          }};
}

}  // namespace msgview
