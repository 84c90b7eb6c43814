// "Converting Packets To Messages": with the "FrontDoor" front end, the
// packets our packing made for other systems become stored messages in the
// network directory, numbered from the first free number, for the front end
// to send. Only our own packets go this way (fido/own_packets.h): a packet
// that came from another system is never sent on from here.
//
// Every message of a packet is stored before the packet is deleted, and each
// once: "pktjrnl." + network number in the data directory follows the work,
// its lines synced as they are added:
//   packet NAME.PKT     the packet under conversion
//   message K N.MSG     its Kth message is stored whole under "MSGW" + K +
//                       ".TMP" in the network directory and is renamed to
//                       N.MSG next
// A run that was stopped finds the journal: the last message named is put in
// place when its file is still there under its temporary name (one written
// after it but not named is dropped), and the packet is converted on from
// its message K + 1; a packet that is gone had all its messages stored, and
// only its side files are left to delete.
//
// A packet whose last message is cut off by the end of the file keeps that
// message: the messages before it are stored, and the packet is kept as
// NAME.BAD for the SysOp.
#include <cstdint>
#include <string>
#include <vector>

#include "fido/config.h"
#include "fido/outbound_names.h"
#include "fido/own_packets.h"
#include "fido/packet.h"
#include "fido/packet_reader.h"
#include "fido/side_files.h"
#include "fido/stored_message.h"
#include "fido/stored_message_pack.h"
#include "fido/tables.h"
#include "suite/board_paths.h"
#include "suite/console.h"
#include "suite/files.h"
#include "suite/journal.h"
#include "suite/logs.h"
#include "suite/new_file.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/passes.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

// The temporary name of the Kth message of a packet while it is written.
std::string TempName(std::int32_t k) { return "MSGW" + std::to_string(k) + ".TMP"; }

class PacketPass {
 public:
  explicit PacketPass(Tosser& tosser)
      : t_(tosser), rt_(tosser.rt), journal_(rt_, suite::DataFile(rt_, "pktjrnl." + suite::IntStr(rt_.NetworkNumber))) {}

  void Run() {
    suite::SectionTitle(rt_, "Converting Packets To Messages");
    // New stored messages are spelled as the ones there are: the host's
    // "*.MSG" readers look for their own spelling only.
    for (const suite::DirEntry& e : rt_.host.List(Dir("*.MSG")))
      if (e.name.ends_with(".msg")) extension_ = ".msg";
    std::string resumed;
    std::int32_t done = 0;
    Recover(resumed, done);
    if (!resumed.empty()) {
      Convert(resumed, done);
      // A packet that is no longer ours to convert ends the old work too.
      if (journal_.Exists())
        if (suite::Status s = journal_.Remove(); !s) suite::FileErrorStop(rt_, journal_.name(), s);
    }
    for (const std::string& name : suite::ListNames(rt_, Dir("*.PKT"), "DATE"))
      if (name != resumed) Convert(name, 0);
  }

 private:
  std::string Dir(std::string_view name) const { return t_.fido.config.NetworkDirFile(name); }

  void Report(const std::string& line) {
    suite::ShowAndLog(rt_, line, suite::kTossLogFile);
    suite::NetworkLog(rt_, suite::Trim(line));
  }

  void AddToJournal(const std::string& line) {
    if (suite::Status s = journal_.Add(line); !s) suite::FileErrorStop(rt_, journal_.name(), s);
  }

  // The first free message number from n on; n moves there.
  std::string FreeMessageName() {
    while (suite::SizeOfFile(rt_, Dir(suite::IntStr(n_) + extension_)) >= 0) ++n_;
    return suite::IntStr(n_) + extension_;
  }

  std::vector<std::string> ListLines(const std::string& packet) {
    const std::string list = Dir(fido::AttachListName(packet));
    if (suite::SizeOfFile(rt_, list) < 0) return {};
    const suite::Result<std::string> text = suite::ReadWholeText(rt_, list);
    return text ? suite::TextLines(*text) : std::vector<std::string>{};
  }

  // Converts a packet from its message `skip` + 1 on (the ones before are stored already).
  void Convert(const std::string& name, std::int32_t skip) {
    if (fido::IsSessionPacketName(name)) return;
    const std::string path = Dir(name);
    if (suite::SizeOfFile(rt_, path) < static_cast<std::int64_t>(fido::PacketHeader::kSize)) return;
    const int number = rt_.files.NextFree();
    suite::OpenedFile& file = suite::OpenFile(rt_, path, "BINARY", "READ", number, 0);
    fido::PacketReader reader(file);
    if (!reader.Start()) {
      rt_.files.Close(number);
      return;
    }
    const fido::FidoAddress destination = reader.header().Destination();
    // Inbound mail stays for the packet pass; a packet of another system is
    // not sent on from here.
    if (fido::IsOwnAddress(t_.fido.tables, destination.Text()) ||
        !fido::IsOwnPacket(rt_, t_.fido.tables, path, reader.header())) {
      rt_.files.Close(number);
      return;
    }
    if (skip == 0)
      if (suite::Status s = journal_.Begin({"packet " + name}); !s) suite::FileErrorStop(rt_, journal_.name(), s);

    const std::vector<std::string> list = ListLines(name);
    std::int32_t count = 0;
    bool cut = false;
    for (;;) {
      const fido::PacketItem item = reader.Next();
      if (item == fido::PacketItem::End) break;
      if (item == fido::PacketItem::Damaged) continue;
      if (++count <= skip) continue;
      if (!Store(reader, name, list, count)) {
        cut = true;
        break;
      }
    }
    rt_.files.Close(number);
    if (cut) {
      KeepAside(name);
    } else {
      DeletePacket(name);
    }
    if (suite::Status s = journal_.Remove(); !s) suite::FileErrorStop(rt_, journal_.name(), s);
  }

  // Stores the reader's current message as the next free N.MSG; false when
  // its text is cut off by the end of the packet (nothing is stored then).
  bool Store(fido::PacketReader& reader, const std::string& packet, const std::vector<std::string>& list,
             std::int32_t index) {
    std::string first;
    reader.ReadText(first);
    fido::StoredMessageHeader h =
        fido::StoredHeaderOf(reader.message(), reader.toName(), reader.fromName(), reader.subject(), first);
    const std::string_view kind = fido::StoredKindWord(h.attribute);
    if (h.attribute & fido::attr::kFileAttached) h.subject = fido::CompleteAttachSubject(h.subject, list);
    const std::string to = fido::FormatAddress(static_cast<std::int16_t>(h.destZone), static_cast<std::int16_t>(h.destNet),
                                               static_cast<std::int16_t>(h.destNode),
                                               static_cast<std::int16_t>(h.destPoint));

    suite::NewFile out;
    const std::string temp = Dir(TempName(index));
    if (suite::Status s = out.Open(rt_, temp); !s) suite::FileErrorStop(rt_, temp, s);
    const suite::Bytes head = h.Encode();
    out.Add(std::string_view(reinterpret_cast<const char*>(head.data()), head.size()));
    std::string piece = first;
    do out.Add(piece);
    while (reader.ReadText(piece));
    if (!reader.TextHadNul()) {
      out.Abandon();
      return false;
    }
    out.Add(std::string_view("\0", 1));
    suite::ShowAndLog(rt_, "  " + suite::PadRight(packet, 12) + " " + suite::PadLeft(kind, 8) + " Message --> " + to,
                      suite::kTossLogFile);
    if (suite::Status s = out.Commit(); !s) {
      Report("  *** Packet " + packet + " not converted: " + s.message() + " ***");
      suite::FileErrorStop(rt_, temp, s);
    }
    const std::string message = FreeMessageName();
    AddToJournal("message " + std::to_string(index) + " " + message);
    PutInPlace(index, message);
    ++n_;
    if (!(h.attribute & fido::attr::kFileAttached) && (h.attribute & fido::attr::kFileRequest)) {
      // The front end makes its own request from the message.
      const std::string request = Dir(fido::RequestFileName(static_cast<std::int16_t>(h.destNet),
                                                            static_cast<std::int16_t>(h.destNode)));
      if (suite::Status s = suite::DeleteIfExists(rt_, request); !s) suite::FileErrorStop(rt_, request, s);
    }
    return true;
  }

  // The stored message under its temporary name goes to its number (the
  // next free one when another program took that number meanwhile).
  void PutInPlace(std::int32_t index, std::string message) {
    const std::string temp = Dir(TempName(index));
    for (;;) {
      const suite::Status s = suite::RenameNoReplace(rt_, temp, Dir(message));
      if (s) return;
      if (s.kind() != suite::StatusKind::Exists) suite::FileErrorStop(rt_, temp, s);
      message = FreeMessageName();
    }
  }

  void DeletePacket(const std::string& name) {
    suite::SyncDirectory(rt_, suite::PathNoSlash(t_.fido.config.OutboundDir));
    for (const std::string& file : {name, fido::AttachListName(name), fido::PacketBaseName(name) + ".DIR",
                                    fido::ImmediateMarkerName(name)})
      if (suite::Status s = suite::DeleteIfExists(rt_, Dir(file)); !s) {
        Report("  *** " + file + " could not be deleted: " + s.message() + " ***");
        suite::FileErrorStop(rt_, Dir(file), s);
      }
  }

  // A packet with a message cut off by its end: the messages before are
  // stored; the packet is kept as NAME.BAD (NAME.BAD1, ...) with what is left.
  void KeepAside(const std::string& name) {
    rt_.workLeft = true;
    suite::SyncDirectory(rt_, suite::PathNoSlash(t_.fido.config.OutboundDir));
    for (int k = 0;; ++k) {
      const std::string kept = name + ".BAD" + (k == 0 ? std::string() : std::to_string(k));
      const suite::Status s = suite::RenameNoReplace(rt_, Dir(name), Dir(kept));
      if (s) {
        Report("  *** Packet " + name + " ends inside a message, kept as " + kept + " ***");
        return;
      }
      if (s.kind() != suite::StatusKind::Exists) {
        Report("  *** Packet " + name + " ends inside a message, could not be kept aside ***");
        suite::FileErrorStop(rt_, Dir(name), s);
      }
    }
  }

  // A conversion that was broken off: the last message stored is put in
  // place; the packet is resumed behind it, or, when it is gone, its side
  // files are deleted.
  void Recover(std::string& packet, std::int32_t& done) {
    if (!journal_.Exists()) return;
    const suite::Result<std::vector<std::string>> lines = journal_.Lines();
    std::string message;
    if (lines)
      for (const std::string& line : *lines) {
        if (line.starts_with("packet ")) packet = line.substr(7);
        if (line.starts_with("message ")) {
          const std::string rest = line.substr(8);
          const std::size_t blank = rest.find(' ');
          if (blank == std::string::npos) continue;
          done = static_cast<std::int32_t>(suite::LeadingNumber(rest.substr(0, blank)));
          message = rest.substr(blank + 1);
        }
      }
    // Written whole and named: it goes to its number. The next one, written
    // but not named, is written again from the packet.
    if (!message.empty() && suite::SizeOfFile(rt_, Dir(TempName(done))) >= 0) PutInPlace(done, message);
    for (const std::string& temp : {Dir(TempName(done + 1)), Dir(TempName(done + 1)) + ".new"})
      if (suite::Status s = suite::DeleteIfExists(rt_, temp); !s) suite::FileErrorStop(rt_, temp, s);
    if (!packet.empty() && suite::SizeOfFile(rt_, Dir(packet)) < 0) {
      DeletePacket(packet);
      packet.clear();
    }
    if (packet.empty())
      if (suite::Status s = journal_.Remove(); !s) suite::FileErrorStop(rt_, journal_.name(), s);
  }

  Tosser& t_;
  suite::Runtime& rt_;
  suite::Journal journal_;
  std::int16_t n_ = 1;
  std::string extension_ = ".MSG";
};

}  // namespace

void ConvertPacketsToMessages(Tosser& tosser) { PacketPass(tosser).Run(); }

}  // namespace tosser
