// The front end's stored messages (N.MSG): one message, its 190-byte header
// and its text, read with the codec the tosser converts them with. The
// addresses are shown as the conversion reads them (zones and points from the
// INTL, MSGID, REPLY, FMPT and TOPT lines; the header's own zone and point
// words are listed as fields). Damage:
//   - a file shorter than the header,
//   - a text without its ending NUL,
//   - bytes behind the NUL.

#include <cerrno>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "fido/packet.h"
#include "fido/stored_message.h"
#include "fido/stored_message_pack.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tools/msgview/source.h"

namespace msgview {

namespace {

// Holds the whole file in memory and gives at most one entry. Damage is noted during Next(), so
// Damage() is empty until Next() has been called.
class StoredMessageSource : public Source {
 public:
  StoredMessageSource(std::string name, std::string bytes) : name_(std::move(name)), bytes_(std::move(bytes)) {}
  std::string Kind() const override { return "msg"; }
  std::string Name() const override { return name_; }
  std::vector<std::string> Damage() const override { return damage_; }

  std::optional<Entry> Next() override {
    if (done_) return std::nullopt;
    // Set before the size check, so a file that is too short is reported once and not again on a
    // further call.
    done_ = true;
    if (bytes_.size() < fido::StoredMessageHeader::kSize) {
      Note(fmt::format("{} bytes, shorter than the {}-byte stored message header", bytes_.size(),
                       fido::StoredMessageHeader::kSize));
      return std::nullopt;
    }
    // Decode gets exactly the header's bytes; the size check above makes sure that they are there.
    const fido::StoredMessageHeader h = fido::StoredMessageHeader::Decode(
        suite::ByteView(reinterpret_cast<const std::byte*>(bytes_.data()), fido::StoredMessageHeader::kSize));
    const std::string_view stored = std::string_view(bytes_).substr(fido::StoredMessageHeader::kSize);
    const std::size_t nul = stored.find('\0');
    Entry e;
    e.number = 1;
    e.offset = 0;
    // Without a NUL, nul is npos and substr takes everything to the end of the file, so an unended
    // text is still shown whole.
    e.text = std::string(stored.substr(0, nul));
    // Zero bytes that merely pad the end are accepted; damage needs a nonzero byte after the first
    // NUL. The count then includes the zeros: with the 190-byte header, "Hi", a NUL, another NUL
    // and "x", the note says offset 193 and 2 bytes.
    if (nul == std::string_view::npos)
      Note(fmt::format("offset {}: the text has no ending NUL", bytes_.size()));
    else if (stored.find_first_not_of('\0', nul) != std::string_view::npos)
      Note(fmt::format("offset {}: {} bytes behind the text's NUL", fido::StoredMessageHeader::kSize + nul + 1,
                       stored.size() - nul - 1));

    // Only the first kStoredFirstBlock bytes of the text are searched for address lines, so one
    // further down does not change the addresses shown. substr copes with a shorter text.
    const fido::StoredAddresses a =
        fido::FindStoredAddresses(h, std::string_view(e.text).substr(0, fido::kStoredFirstBlock), {});
    e.from = fido::StoredField(h.fromName);
    e.to = fido::StoredField(h.toName);
    e.fromAddress = a.origin.Text();
    e.toAddress = a.destination.Text();
    e.subject = fido::StoredField(h.subject);
    e.date = fido::StoredField(h.dateTime);
    // Counted from the bytes before the NUL, so neither the NUL nor anything behind it is
    // included.
    e.textLength = static_cast<std::int64_t>(e.text.size());
    const std::string attributes = AttributeText(h.attribute);
    // The area column carries the word for the message's kind, followed by the attribute words in
    // brackets when any bit is set.
    e.area = std::string(fido::StoredKindWord(h.attribute)) + (attributes.empty() ? "" : " (" + attributes + ")");
    // The fields print in the order of the calls below. The texts reuse the summary's values, so
    // both views agree, while the net, node, zone and point numbers are the header's own and may
    // differ from the addresses shown.
    auto num = [&](const char* name, std::int64_t v) { e.fields.push_back({name, v}); };
    auto txt = [&](const char* name, std::string v) { e.fields.push_back({name, std::move(v)}); };
    txt("fromName", e.from);
    txt("toName", e.to);
    txt("subject", e.subject);
    txt("dateTime", e.date);
    num("timesRead", h.timesRead);
    num("destNode", h.destNode);
    num("origNode", h.origNode);
    num("cost", h.cost);
    num("origNet", h.origNet);
    num("destNet", h.destNet);
    num("destZone", h.destZone);
    num("origZone", h.origZone);
    num("destPoint", h.destPoint);
    num("origPoint", h.origPoint);
    num("replyTo", h.replyTo);
    num("attribute", h.attribute);
    txt("attributeText", attributes);
    num("nextReply", h.nextReply);
    txt("fromAddress", e.fromAddress);
    txt("toAddress", e.toAddress);
    num("textLength", e.textLength);
    return e;
  }

 private:
  // Puts the file's name in front, so callers pass just the offset and the finding.
  void Note(std::string line) { damage_.push_back(name_ + ": " + std::move(line)); }

  std::string name_;
  std::string bytes_;
  std::vector<std::string> damage_;
  bool done_ = false;
};

}  // namespace

// The file is read in one go and the source works on that copy, so nothing stays open while the
// entry is shown. A failed check or read gives nullptr with error set; a file that is merely too
// short still opens and is reported as damage by Next().
SourceKind StoredMessageKind() {
  return {"msg", [](const suite::HostPath& path) { return HasExtension(path, ".MSG"); },
          [](suite::Runtime& rt, const suite::HostPath& path, std::string& error) -> std::unique_ptr<Source> {
            if (!IsRegularFile(rt, path, error)) return nullptr;
            const suite::Result<suite::Bytes> bytes = rt.host.disk().ReadWhole(path);
            if (!bytes) {
              error = bytes.message();
              return nullptr;
            }
            return std::make_unique<StoredMessageSource>(path.string(), suite::ToText(*bytes));
          }};
}

}  // namespace msgview
