// Queue files (a header and its text, one after the other) and area files
// (NAME.DAT headers, NAME.BIN texts).


#include "suite/files.h"
#include "suite/msgbase.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tools/msgview/source.h"

namespace msgview {

namespace {

// Builds the same entry for queue and area files, so that both list alike. The header texts are
// right-trimmed for the summary and again for the field list; the message text is passed through
// untouched.
Entry FromHeader(std::int64_t number, std::int64_t offset, const suite::MessageHeader& h, std::string text) {
  using suite::RTrim;
  Entry e;
  e.number = number;
  e.offset = offset;
  e.from = RTrim(h.fromName);
  e.to = RTrim(h.toName);
  e.fromAddress = RTrim(h.fromAddress);
  e.toAddress = RTrim(h.toAddress);
  e.area = RTrim(h.area);
  e.subject = RTrim(h.subject);
  e.date = RTrim(h.dateText);
  // This is the length the header states, not text.size(), so the listing shows the record's own
  // claim.
  e.textLength = h.textLength;
  e.text = std::move(text);
  // The order of the num and txt calls below is the order in which FieldLines and JsonArray print
  // the fields, and the names become the JSON keys. Renaming or moving one changes the output that
  // scripts read.
  auto num = [&](const char* name, std::int64_t v) { e.fields.push_back({name, v}); };
  auto txt = [&](const char* name, const std::string& v) { e.fields.push_back({name, RTrim(v)}); };
  num("fromUser", h.fromUser);
  num("toUser", h.toUser);
  txt("fromName", h.fromName);
  txt("toName", h.toName);
  txt("fromAddress", h.fromAddress);
  txt("toAddress", h.toAddress);
  num("fromNetwork", h.fromNetwork);
  num("toNetwork", h.toNetwork);
  num("writtenTime", h.writtenTime);
  num("messageId", h.messageId);
  num("replyId", h.replyId);
  num("replySystem", h.replySystem);
  txt("subject", h.subject);
  num("status", h.status);
  txt("dateText", h.dateText);
  num("reserved374", h.reserved374);
  num("attachedSize", h.attachedSize);
  txt("attachedName", h.attachedName);
  txt("attachedPath", h.attachedPath);
  num("reserved458", h.reserved458);
  num("reserved462", h.reserved462);
  num("netmailMark", h.netmailMark);
  txt("area", h.area);
  num("textPosition", h.textPosition);
  num("textLength", h.textLength);
  num("originNetwork", h.originNetwork);
  num("reserved488", h.reserved488);
  txt("reserved490", h.reserved490);
  txt("reserved518", h.reserved518);
  return e;
}

class QueueSource : public Source {
 public:
  // name is copied into name_ before it is moved into reader_. This rests on name_ being declared
  // first, since members are initialised in the order of declaration; with the two members
  // swapped, name_ would be copied from a moved-from string.
  QueueSource(std::string name, suite::Bytes data) : name_(name), reader_(std::move(data), std::move(name)) {}
  std::string Kind() const override { return "queue"; }
  std::string Name() const override { return name_; }
  std::optional<Entry> Next() override {
    auto e = reader_.Next();
    if (!e) return std::nullopt;
    // The count goes up only once the reader has given an entry, so the numbers run 1, 2, 3
    // without gaps.
    return FromHeader(++count_, e->offset, e->header, std::move(e->text));
  }
  // The reader keeps a single error text, empty when there is none, so the list has no line or
  // one.
  std::vector<std::string> Damage() const override {
    if (reader_.error().empty()) return {};
    return {reader_.error()};
  }

 private:
  std::string name_;
  suite::QueueReader reader_;
  std::int64_t count_ = 0;
};

class AreaSource : public Source {
 public:
  AreaSource(std::string name, suite::AreaReader reader) : name_(std::move(name)), reader_(std::move(reader)) {}
  std::string Kind() const override { return "area"; }
  std::string Name() const override { return name_; }
  std::optional<Entry> Next() override {
    auto e = reader_.Next();
    if (!e) return std::nullopt;
    // The number is the record's place in the header file, not a count of entries returned: offset
    // 0 gives 1 and an offset of two header sizes gives 3. If the reader passes over a record, the
    // later ones keep their numbers.
    const std::int64_t number = e->offset / static_cast<std::int64_t>(suite::MessageHeader::kSize) + 1;
    return FromHeader(number, e->offset, e->header, std::move(e->text));
  }
  std::vector<std::string> Damage() const override { return reader_.damage(); }

 private:
  std::string name_;
  suite::AreaReader reader_;
};

}  // namespace

SourceKind QueueKind() {
  // Claims any name, so this kind has to stay last in SourceKinds(); a kind placed after it would
  // be reached only through --kind.
  return {"queue", [](const suite::HostPath&) { return true; },
          [](suite::Runtime& rt, const suite::HostPath& path, std::string& error) -> std::unique_ptr<Source> {
            if (!IsRegularFile(rt, path, error)) return nullptr;
            auto data = suite::ReadWholeHostFile(rt, path);
            if (!data) {
              error = data.message();
              return nullptr;
            }
            return std::make_unique<QueueSource>(path.string(), std::move(*data));
          }};
}

SourceKind AreaKind() {
  return {"area",
          [](const suite::HostPath& path) { return HasExtension(path, ".DAT") || HasExtension(path, ".BIN"); },
          [](suite::Runtime& rt, const suite::HostPath& path, std::string& error) -> std::unique_ptr<Source> {
            // Either file names the pair: NAME.DAT and NAME.BIN beside it, in any case.
            suite::HostPath stem = path;
            // Drops the last extension, so NAME.DAT and NAME.BIN both give NAME. With --kind area
            // a bare NAME works as well, as there is nothing to drop.
            stem.replace_extension();
            const suite::HostPath dat = rt.host.Resolve(stem.string() + ".DAT");
            const suite::HostPath bin = rt.host.Resolve(stem.string() + ".BIN");
            // Only the header file is checked here; trouble with the text file is left to
            // OpenPaths, whose message is passed on.
            if (!IsRegularFile(rt, dat, error)) return nullptr;
            auto reader = suite::AreaReader::OpenPaths(rt.host.disk(), dat, bin);
            if (!reader) {
              error = reader.message();
              return nullptr;
            }
            // The source goes by the name of the .DAT file even when the .BIN was given, and "has
            // no message" errors show that name.
            return std::make_unique<AreaSource>(dat.string(), std::move(*reader));
          }};
}

}  // namespace msgview
