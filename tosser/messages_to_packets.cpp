// "Converting Messages To Packets": the front end's stored messages in the
// network directory become packets. Messages to the board are tossed by the
// packet pass of the same run; with the gateway's own mailer ("Standalone")
// messages to other systems become our outgoing packets, with their
// attachment lists, request files and immediate-call markers; with
// "FrontDoor" those stay where they are for the front end.
//
// A stored message is deleted only once its packet is whole on disk, and it
// is converted once: "msgjrnl." + network number in the data directory
// follows each conversion, its lines synced as they are added:
//   message NAME.MSG
//   packet NAME.PKT
//   request SIZE        the request file's size before (-1: there was none)
//   written             the packet is whole under its temporary name
//                       (NAME.PKW), synced; it is renamed to NAME.PKT next
// A run that was stopped finds the journal: without "written" the packet is
// dropped and the message converted again; with it the packet is put in
// place (under a new name when a packet of another system took the name
// meanwhile), its side files are written again (the request file cut back to
// its size before) and the message is deleted when it is still there.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fido/config.h"
#include "fido/outbound_names.h"
#include "fido/own_packets.h"
#include "fido/packet.h"
#include "fido/side_files.h"
#include "fido/stored_message.h"
#include "fido/stored_message_pack.h"
#include "fido/tables.h"
#include "suite/board_paths.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/inside.h"
#include "suite/journal.h"
#include "suite/logs.h"
#include "suite/new_file.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/passes.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

// The bytes of a new file as a sink for a packed message.
class NewFileSink final : public fido::ByteSink {
 public:
  NewFileSink(suite::NewFile& file, std::int64_t start) : file_(file), at_(start) {}
  void Put(std::string_view bytes) override {
    file_.Add(bytes);
    at_ += static_cast<std::int64_t>(bytes.size());
  }
  std::int64_t Position() const override { return at_; }

 private:
  suite::NewFile& file_;
  std::int64_t at_;
};

// The rest of an open stored message, in blocks.
class FileSource final : public fido::ByteSource {
 public:
  explicit FileSource(suite::OpenedFile& file) : file_(file) {}
  std::string Read(std::size_t count) override { return file_.ReadText(count); }

 private:
  suite::OpenedFile& file_;
};

struct Converted {
  std::string message;  // NAME.MSG
  std::string packet;   // NAME.PKT
  std::int64_t requestSize = -1;
};

class MessagePass {
 public:
  explicit MessagePass(Tosser& tosser)
      : t_(tosser),
        rt_(tosser.rt),
        frontEnd_(fido::FrontEndOf(tosser.fido.config.FrontEnd)),
        journal_(rt_, suite::DataFile(rt_, "msgjrnl." + suite::IntStr(rt_.NetworkNumber))) {}

  void Run() {
    suite::SectionTitle(rt_, "Converting Messages To Packets");
    Recover();
    // Nothing to list (and no listing file to write) without stored messages.
    if (rt_.host.List(Dir("*.MSG")).empty()) return;
    for (const std::string& name : suite::ListNames(rt_, Dir("*.MSG"), "DATE")) Convert(name);
  }

 private:
  std::string Dir(std::string_view name) const { return t_.fido.config.NetworkDirFile(name); }

  void Report(const std::string& line) {
    suite::ShowAndLog(rt_, line, suite::kTossLogFile);
    suite::NetworkLog(rt_, suite::Trim(line));
  }

  std::string NetworkName(std::int16_t zone) {
    return suite::RTrim(rt_.Network(fido::NetworkForZone(rt_, t_.fido.tables, zone)).NetName);
  }

  // What the message file holds: its header and the first block of its text.
  struct Read {
    fido::StoredMessageHeader header;
    std::string first;
  };
  std::optional<Read> ReadStart(suite::OpenedFile& file) {
    suite::Bytes head(fido::StoredMessageHeader::kSize);
    if (file.Read(head) != head.size()) return std::nullopt;
    Read r;
    r.header = fido::StoredMessageHeader::Decode(head);
    r.first = file.ReadText(fido::kStoredFirstBlock);
    return r;
  }

  // A free packet name: while the name of this second is taken, the next
  // second is waited for.
  std::string FreePacketName() {
    for (;;) {
      const std::string name = fido::PacketFileName(rt_.clock->Local());
      if (suite::SizeOfFile(rt_, Dir(name)) < 0) return name;
      rt_.clock->Sleep(1);
    }
  }

  void Convert(const std::string& name) {
    const std::string path = Dir(name);
    if (suite::SizeOfFile(rt_, path) < 0) return;  // gone meanwhile
    const int number = rt_.files.NextFree();
    suite::OpenedFile& file = suite::OpenFile(rt_, path, "BINARY", "READ", number, 0);
    std::optional<Read> start = ReadStart(file);
    if (!start) {
      rt_.files.Close(number);
      KeepAside(name, "is shorter than its header");
      return;
    }
    // The header's own zone and point words are not used.
    start->header.destZone = start->header.origZone = start->header.destPoint = start->header.origPoint = 0;
    const fido::StoredMessagePlan plan = fido::PlanStoredMessage(start->header, start->first, t_.fido.tables, frontEnd_);
    const std::string to = plan.address.destination.Text();
    const std::string network = NetworkName(plan.address.destination.zone);
    if (plan.leave) {
      suite::ShowAndLog(rt_, "  Outgoing Message " + name + " to " + to + " " + network, suite::kTossLogFile);
      rt_.files.Close(number);
      return;
    }
    if (plan.local)
      suite::ShowAndLog(rt_, "  Incoming Message " + name + " from " + plan.address.origin.Text() + " " + network,
                        suite::kTossLogFile);
    else
      suite::ShowAndLog(rt_, "  Outgoing Message " + name + " to " + to + " " + network, suite::kTossLogFile);

    Converted c;
    c.message = name;
    c.packet = FreePacketName();
    if (!plan.requestNames.empty())
      c.requestSize = suite::SizeOfFile(rt_, Dir(RequestName(plan)));
    if (suite::Status s = journal_.Begin({"message " + c.message, "packet " + c.packet,
                                          "request " + std::to_string(c.requestSize)});
        !s)
      suite::FileErrorStop(rt_, journal_.name(), s);

    suite::NewFile packet;
    const std::string temp = Dir(TempName(c.packet));
    if (suite::Status s = packet.Open(rt_, temp); !s) suite::FileErrorStop(rt_, temp, s);
    const std::tm now = rt_.clock->Local();
    const suite::Bytes header = fido::StoredMessagePacketHeader(plan.address, now).Encode();
    packet.Add(std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));
    NewFileSink sink(packet, static_cast<std::int64_t>(header.size()));
    FileSource rest(file);
    const bool whole = fido::PutStoredMessage(sink, start->header, plan, start->first, rest);
    packet.Add(std::string_view("\0\0", 2));  // the end marker
    rt_.files.Close(number);
    if (!whole)
      suite::ShowAndLog(rt_, "    Message " + name + " has no end: its text runs to the end of the file",
                        suite::kTossLogFile);
    if (suite::Status s = packet.Commit(); !s) {
      Report("  *** Stored message " + name + " not converted: " + s.message() + " ***");
      suite::FileErrorStop(rt_, temp, s);
    }
    AddToJournal("written");
    PutInPlace(c);
    Finish(c, plan, start->header);
  }

  // The packet's name while it is written.
  static std::string TempName(const std::string& packet) { return fido::PacketBaseName(packet) + ".PKW"; }

  void AddToJournal(const std::string& line) {
    if (suite::Status s = journal_.Add(line); !s) suite::FileErrorStop(rt_, journal_.name(), s);
  }

  // Renames the written packet to its name, or, when a packet of another
  // system took that name meanwhile, to a free one (noted first).
  void PutInPlace(Converted& c) {
    for (;;) {
      const std::string temp = Dir(TempName(c.packet));
      const suite::Status s = suite::RenameNoReplace(rt_, temp, Dir(c.packet));
      if (s) return;
      if (s.kind() != suite::StatusKind::Exists) suite::FileErrorStop(rt_, temp, s);
      const std::string other = FreePacketName();
      AddToJournal("packet " + other);
      if (suite::Status moved = suite::RenameFile(rt_, temp, Dir(TempName(other))); !moved)
        suite::FileErrorStop(rt_, temp, moved);
      c.packet = other;
    }
  }

  // A file that is no stored message is kept as NAME.BAD (NAME.BAD1, ...)
  // for the SysOp; the run ends with work left.
  void KeepAside(const std::string& name, const std::string& why) {
    rt_.workLeft = true;
    for (int n = 0;; ++n) {
      const std::string kept = name + ".BAD" + (n == 0 ? std::string() : std::to_string(n));
      const suite::Status s = suite::RenameNoReplace(rt_, Dir(name), Dir(kept));
      if (s) {
        Report("  *** Stored message " + name + " " + why + ", kept as " + kept + " ***");
        return;
      }
      if (s.kind() != suite::StatusKind::Exists) {
        Report("  *** Stored message " + name + " " + why + ", could not be kept aside ***");
        suite::FileErrorStop(rt_, Dir(name), s);
      }
    }
  }

  // Appends the lines to the request file as it was before this conversion
  // (`before` bytes, -1: none): what an earlier, broken-off try added is cut off.
  suite::Status AppendAfter(const std::string& request, std::int64_t before, const std::string& lines) {
    const std::int64_t now = suite::SizeOfFile(rt_, request);
    const std::int64_t keep = before < 0 ? 0 : before;
    if (now > keep) {
      auto opened = rt_.host.disk().Open(rt_.host.Resolve(request), {.write = true});
      if (!opened) return opened.status();
      if (suite::Status s = (*opened)->Truncate(keep); !s) return s;
    }
    return suite::AppendEntry(rt_, request, suite::ByteView(reinterpret_cast<const std::byte*>(lines.data()), lines.size()),
                              true);
  }

  std::string RequestName(const fido::StoredMessagePlan& plan) const {
    return fido::RequestFileName(plan.address.destination.net, plan.address.destination.node);
  }

  // The packet is whole under its name: it is recorded as ours when it goes
  // out, its side files are written, the message is deleted and the journal
  // goes.
  //
  // A packet is ours only from one of the board's addresses: a message from
  // another system (mail in transit that the front end stored) makes a
  // packet that the packet pass tosses as incoming mail, to be routed as
  // such, and it has no side files.
  void Finish(const Converted& c, const fido::StoredMessagePlan& plan, const fido::StoredMessageHeader& h) {
    const std::string packetPath = Dir(c.packet);
    const bool ours = !plan.local && fido::IsOwnAddress(t_.fido.tables, plan.address.origin.Text());
    if (ours) fido::RegisterOwnPacket(rt_, packetPath);
    if (frontEnd_ == fido::FrontEnd::Standalone && ours) WriteSideFiles(c, plan, h);
    if (frontEnd_ == fido::FrontEnd::Standalone && !plan.local && !ours)
      suite::ShowAndLog(rt_, "    From " + plan.address.origin.Text() + ", not the board: routed as mail in transit",
                        suite::kTossLogFile);
    if (suite::Status s = suite::DeleteIfExists(rt_, Dir(c.message)); !s) {
      Report("  *** Stored message " + c.message + " could not be deleted: " + s.message() + " ***");
      suite::FileErrorStop(rt_, Dir(c.message), s);
    }
    suite::SyncDirectory(rt_, suite::PathNoSlash(t_.fido.config.OutboundDir));
    if (suite::Status s = journal_.Remove(); !s) suite::FileErrorStop(rt_, journal_.name(), s);
  }

  // Whether a stored attach's path may be sent: a file of the board (below
  // its main directory, links followed) that exists, is not empty, and whose
  // name cannot break the list's lines.
  bool Attachable(const std::string& path) {
    if (path.empty()) return false;
    for (const char ch : path)
      if (static_cast<unsigned char>(ch) < 32 || ch == 127) return false;
    const suite::Result<suite::FileInfo> info = rt_.host.disk().Stat(rt_.host.Resolve(path));
    if (!info || info->kind != suite::FileKind::Regular || info->size <= 0) return false;
    return suite::LiesInside(rt_, path, rt_.paths.Main());
  }

  void WriteSideFiles(const Converted& c, const fido::StoredMessagePlan& plan, const fido::StoredMessageHeader& h) {
    std::string list;
    if (!plan.attachPath.empty() || (h.attribute & fido::attr::kFileAttached)) {
      if (Attachable(plan.attachPath)) {
        list += plan.attachPath + "\r\n";
      } else {
        std::string shown = plan.attachPath;
        for (char& ch : shown)
          if (static_cast<unsigned char>(ch) < 32 || ch == 127) ch = '?';
        Report("  Attached file " + shown + " of " + c.message + " not sent: no file of the board");
      }
    }
    if (!plan.requestNames.empty()) {
      const std::string request = Dir(RequestName(plan));
      if (c.requestSize < 0) list += request + "\r\n";
      std::string lines;
      for (const std::string& word : plan.requestNames) lines += word + "\r\n";
      if (suite::Status s = AppendAfter(request, c.requestSize, lines); !s) suite::FileErrorStop(rt_, request, s);
    }
    if (!list.empty()) {
      const std::string listName = Dir(fido::AttachListName(c.packet));
      if (suite::Status s = suite::ReplaceFile(rt_, listName, list); !s) suite::FileErrorStop(rt_, listName, s);
    }
    if (plan.immediate) {
      const std::string marker = Dir(fido::ImmediateMarkerName(c.packet));
      if (suite::Status s = suite::ReplaceFile(rt_, marker, std::string(fido::kImmediateMarkerLine) + "\r\n"); !s)
        suite::FileErrorStop(rt_, marker, s);
    }
  }

  // A conversion that was broken off: finished when its packet was written
  // whole, else forgotten (the message is converted again).
  void Recover() {
    if (!journal_.Exists()) return;
    const suite::Result<std::vector<std::string>> lines = journal_.Lines();
    Converted c;
    bool written = false;
    std::vector<std::string> packets;
    if (lines)
      for (const std::string& line : *lines) {
        if (line.starts_with("message ")) c.message = line.substr(8);
        if (line.starts_with("packet ")) packets.push_back(line.substr(7));
        if (line.starts_with("request ")) c.requestSize = suite::LeadingNumber(line.substr(8));
        if (line == "written") written = true;
      }
    if (!packets.empty()) c.packet = packets.back();
    if (!written) {
      // The packet under its temporary name, or still being written there.
      for (const std::string& p : packets)
        for (const std::string& temp : {Dir(TempName(p)), Dir(TempName(p)) + ".new"})
          if (suite::Status s = suite::DeleteIfExists(rt_, temp); !s) suite::FileErrorStop(rt_, temp, s);
      if (suite::Status s = journal_.Remove(); !s) suite::FileErrorStop(rt_, journal_.name(), s);
      return;
    }
    // The temporary file of the last name, or of the name before when the
    // move to the last name did not happen.
    if (packets.size() > 1 && suite::SizeOfFile(rt_, Dir(TempName(c.packet))) < 0 &&
        suite::SizeOfFile(rt_, Dir(TempName(packets[packets.size() - 2]))) >= 0) {
      if (suite::Status s = suite::RenameFile(rt_, Dir(TempName(packets[packets.size() - 2])), Dir(TempName(c.packet)));
          !s)
        suite::FileErrorStop(rt_, Dir(c.packet), s);
    }
    if (suite::SizeOfFile(rt_, Dir(TempName(c.packet))) >= 0) PutInPlace(c);
    if (suite::SizeOfFile(rt_, Dir(c.message)) >= 0) {
      const int number = rt_.files.NextFree();
      suite::OpenedFile& file = suite::OpenFile(rt_, Dir(c.message), "BINARY", "READ", number, 0);
      std::optional<Read> start = ReadStart(file);
      rt_.files.Close(number);
      if (start) {
        start->header.destZone = start->header.origZone = start->header.destPoint = start->header.origPoint = 0;
        const fido::StoredMessagePlan plan =
            fido::PlanStoredMessage(start->header, start->first, t_.fido.tables, frontEnd_);
        suite::ShowAndLog(rt_, "  Finishing Message " + c.message + " in " + c.packet, suite::kTossLogFile);
        Finish(c, plan, start->header);
        return;
      }
    }
    if (suite::Status s = journal_.Remove(); !s) suite::FileErrorStop(rt_, journal_.name(), s);
  }

  Tosser& t_;
  suite::Runtime& rt_;
  fido::FrontEnd frontEnd_;
  suite::Journal journal_;
};

}  // namespace

void ConvertMessagesToPackets(Tosser& tosser) { MessagePass(tosser).Run(); }

}  // namespace tosser
