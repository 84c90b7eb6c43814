#include "tosser/pass_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "fido/config.h"
#include "fido/packet.h"
#include "fido/packet_writer.h"
#include "suite/board_paths.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/queue_entry.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

constexpr std::string_view kPass = "pass ";
constexpr std::string_view kCheckpoint = "checkpoint ";
constexpr std::string_view kFile = "file ";
constexpr std::string_view kNew = "new ";

bool IsPacketName(std::string_view name) {
  return name.size() > 4 && suite::EqualNoCase(name.substr(name.size() - 4), ".PKT");
}

// The length of a file that counts: a packet's end marker is written over
// by the next message, so it does not count.
std::int64_t CountingLength(const std::string& path, bool packet) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  std::int64_t length = st.st_size;
  if (!packet || length < static_cast<std::int64_t>(fido::PacketHeader::kSize) + 2) return length;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return length;
  std::array<char, 2> last{};
  if (::pread(fd, last.data(), last.size(), static_cast<off_t>(length - 2)) == 2 && last[0] == 0 && last[1] == 0)
    length -= 2;
  ::close(fd);
  return length;
}

// Syncs a file; one that is gone (sent by the mailer) needs nothing.
int SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

std::optional<MailKind> KindOfWord(std::string_view word) {
  for (const MailKind kind : {MailKind::EchoMail, MailKind::NetMail, MailKind::ArcMail, MailKind::Attached,
                              MailKind::Tick})
    if (KindWord(kind) == word) return kind;
  return std::nullopt;
}

struct FileLine {
  std::string name;
  bool created = false;
  std::int64_t length = 0;
};

std::optional<FileLine> ParseFileLine(const std::string& line) {
  if (line.starts_with(kNew)) return FileLine{line.substr(kNew.size()), true, 0};
  if (!line.starts_with(kFile)) return std::nullopt;
  const std::size_t blank = line.rfind(' ');
  if (blank <= kFile.size()) return std::nullopt;
  return FileLine{line.substr(kFile.size(), blank - kFile.size()), false, std::atoll(line.c_str() + blank + 1)};
}

}  // namespace

[[noreturn]] void OutboundFileError(Tosser& tosser, const std::string& what, const std::string& name, int error) {
  suite::Runtime& rt = tosser.rt;
  const std::string line = "    *** " + what + " " + name + ": " + suite::HostErrorText(error) + " ***";
  suite::ShowAndLog(rt, line, suite::kTossLogFile);
  suite::NetworkLog(rt, suite::Trim(line));
  suite::FileErrorStop(rt, name, error);
}

PassJournal::PassJournal(Tosser& tosser) : tosser_(tosser), journal_(tosser.rt, NameOf(tosser)) {}

std::string PassJournal::NameOf(Tosser& tosser) {
  return suite::DataFile(tosser.rt, "packjrnl." + suite::IntStr(tosser.rt.NetworkNumber));
}

std::optional<MailKind> PassJournal::LeftOver() const {
  const suite::Result<std::vector<std::string>> lines = journal_.Lines();
  if (!lines || lines->empty() || !(*lines)[0].starts_with(kPass)) return std::nullopt;
  return KindOfWord(std::string_view((*lines)[0]).substr(kPass.size()));
}

std::int64_t PassJournal::Recover() {
  suite::Runtime& rt = tosser_.rt;
  const suite::Result<std::vector<std::string>> read = journal_.Lines();
  if (!read) OutboundFileError(tosser_, "cannot read", journal_.name(), errno != 0 ? errno : EIO);
  const std::vector<std::string>& lines = *read;
  if (!lines.empty() && lines[0].starts_with(kPass))
    if (const auto kind = KindOfWord(std::string_view(lines[0]).substr(kPass.size()))) kind_ = *kind;

  std::int64_t at = 0;
  std::size_t after = 0;  // the first line after the last checkpoint
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with(kCheckpoint)) continue;
    at = std::atoll(lines[i].c_str() + kCheckpoint.size());
    after = i + 1;
  }

  std::set<std::string> restored;
  std::vector<std::string> packets;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::optional<FileLine> f = ParseFileLine(lines[i]);
    if (!f) continue;
    if (IsPacketName(f->name) && std::find(packets.begin(), packets.end(), f->name) == packets.end())
      packets.push_back(f->name);
    // The first line of a file after the checkpoint tells its state then.
    if (i < after || !restored.insert(f->name).second) continue;
    const std::string path = rt.host.Resolve(f->name).string();
    if (f->created) {
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) OutboundFileError(tosser_, "cannot delete", f->name, errno);
      continue;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;  // sent and removed meanwhile
    if (st.st_size > f->length && ::truncate(path.c_str(), static_cast<off_t>(f->length)) != 0)
      OutboundFileError(tosser_, "cannot cut back", f->name, errno);
  }
  for (const std::string& packet : packets) {
    const std::string path = rt.host.Resolve(packet).string();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    fido::EndPacketFile(rt, packet);
    if (const int error = SyncFile(path); error != 0) OutboundFileError(tosser_, "cannot sync", packet, error);
  }
  suite::SyncDirectory(rt, suite::PathNoSlash(tosser_.fido.config.OutboundDir));

  if (suite::Status s = journal_.Begin({std::string(kPass) + std::string(KindWord(kind_)),
                                        std::string(kCheckpoint) + std::to_string(at)});
      !s)
    OutboundFileError(tosser_, "cannot write", journal_.name(), errno != 0 ? errno : EIO);
  noted_.clear();
  created_ = false;
  return at;
}

void PassJournal::Begin(MailKind kind) {
  kind_ = kind;
  noted_.clear();
  created_ = false;
  if (suite::Status s =
          journal_.Begin({std::string(kPass) + std::string(KindWord(kind)), std::string(kCheckpoint) + "0"});
      !s)
    OutboundFileError(tosser_, "cannot write", journal_.name(), errno != 0 ? errno : EIO);
}

void PassJournal::Note(const std::string& name, bool creating) {
  if (!noted_.insert(name).second) return;
  std::string line;
  if (creating) {
    line = std::string(kNew) + name;
    created_ = true;
  } else {
    const std::string path = tosser_.rt.host.Resolve(name).string();
    line = std::string(kFile) + name + " " + std::to_string(CountingLength(path, IsPacketName(name)));
  }
  if (suite::Status s = journal_.Add(line); !s)
    OutboundFileError(tosser_, "cannot write", journal_.name(), errno != 0 ? errno : EIO);
}

void PassJournal::WriteBehind() {
  for (const std::string& name : noted_) {
    const int fd = ::open(tosser_.rt.host.Resolve(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
  }
}

void PassJournal::Checkpoint(std::int64_t at, QueueBatch* moved) {
  suite::Runtime& rt = tosser_.rt;
  WriteBehind();  // all files' writes under way at once, then waited for
  for (const std::string& name : noted_)
    if (const int error = SyncFile(rt.host.Resolve(name).string()); error != 0)
      OutboundFileError(tosser_, "cannot sync", name, error);
  if (created_) suite::SyncDirectory(rt, suite::PathNoSlash(tosser_.fido.config.OutboundDir));

  const std::string mark = std::string(kCheckpoint) + std::to_string(at);
  if (moved != nullptr && moved->Size() > 0) {
    // The writer of the moved records adds the mark once they are on disk.
    if (suite::Status s = moved->Flush(rt.host.Resolve(journal_.name()).string(), mark); !s) {
      const int error = errno != 0 ? errno : EIO;
      suite::ShowAndLog(rt, "  " + s.message(), suite::kTossLogFile);
      OutboundFileError(tosser_, "cannot append the moved records of", journal_.name(), error);
    }
  } else if (suite::Status s = journal_.Add(mark); !s) {
    OutboundFileError(tosser_, "cannot write", journal_.name(), errno != 0 ? errno : EIO);
  }
  noted_.clear();
  created_ = false;
}

void PassJournal::Remove() {
  if (suite::Status s = journal_.Remove(); !s)
    OutboundFileError(tosser_, "cannot delete", journal_.name(), errno != 0 ? errno : EIO);
}

}  // namespace tosser
