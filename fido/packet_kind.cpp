#include "fido/packet_kind.h"


#include <cerrno>

#include "suite/disk.h"
#include "suite/files.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace fido {

namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool ContainsNoCase(std::string_view text, std::string_view part) { return suite::InStrNoCase(text, part) > 0; }

}  // namespace

std::string_view KindWord(MailKind kind) {
  switch (kind) {
    case MailKind::EchoMail: return "EchoMail";
    case MailKind::NetMail: return "NetMail";
    case MailKind::ArcMail: return "ArcMail";
    case MailKind::Attached: return "Attached";
    case MailKind::Tick: return "Tick";
  }
  return "NetMail";
}

std::optional<PacketStart> ReadPacketStart(suite::Runtime& rt, std::string_view name) {
  suite::TraceLine(rt, std::string(name) + ",BINARY,READ,0,0");
  const suite::HostPath path = rt.host.Resolve(name);
  // Opened without creating it: a packet that went meanwhile stays gone. Any
  // other refusal ends the run, as every refused open does.
  suite::OpenOptions how;
  how.read = true;
  suite::Result<std::unique_ptr<suite::DiskFile>> opened = rt.host.disk().Open(path, how);
  if (!opened.ok() && opened.status().NotFound()) return std::nullopt;
  if (!opened.ok()) suite::FileErrorStop(rt, name, opened.status());
  const suite::Result<suite::FileInfo> info = (*opened)->Info();
  if (!info.ok() || info->kind != suite::FileKind::Regular) return std::nullopt;
  suite::OpenedFile file(std::move(*opened), suite::OpenMode::Binary, true, false, 0, std::string(name), path);
  PacketStart start;
  start.size = file.Length();
  suite::Bytes head(PacketHeader::kSize);
  if (file.Read(head) != head.size()) return std::nullopt;
  start.header = PacketHeader::Decode(head);
  start.afterHeader = file.ReadText(kKindBlock);
  return start;
}

bool HoldsOwnEchoMail(std::string_view afterHeader) {
  return ContainsNoCase(afterHeader, std::string_view("\0AREA:", 6));
}

MailKind WaitingPacketKind(std::string_view afterHeader, bool listExists) {
  if (const int at = suite::InStrNoCase(afterHeader, "AREA:"); at > 0) {
    const std::size_t next = static_cast<std::size_t>(at - 1) + 5;
    if (next >= afterHeader.size() || afterHeader[next] != ' ') return MailKind::EchoMail;
  }
  if (Contains(afterHeader, std::string_view("Tick\0", 5))) return MailKind::Tick;
  if (Contains(afterHeader, std::string_view("ARCmail\0", 8))) return MailKind::ArcMail;
  return listExists ? MailKind::Attached : MailKind::NetMail;
}

MailKind SessionPacketKind(std::string_view afterHeader, bool listExists) {
  // The test as first designed looked for the byte-1 form followed by a
  // blank only, which our own EchoMail packets never hold (their area line
  // directly follows the subject's NUL): they went out during the Zone Mail
  // Hour as NetMail. Both forms count, whatever follows the colon.
  if (HoldsOwnEchoMail(afterHeader) || ContainsNoCase(afterHeader, "\x01" "AREA:")) return MailKind::EchoMail;
  if (ContainsNoCase(afterHeader, std::string_view("ARCmail\0", 8))) return MailKind::ArcMail;
  if (Contains(afterHeader, std::string_view("Tick\0", 5))) return MailKind::Tick;
  return listExists ? MailKind::Attached : MailKind::NetMail;
}

}  // namespace fido
