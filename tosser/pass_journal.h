// The journal of a packing pass: what the pass has done to its work file,
// so that a run that breaks off at any moment is finished by the next run
// of the network, nothing lost and nothing packed twice.
//
// "packjrnl." + network number in the data directory, one line each:
//   pass KIND              the pass it belongs to (EchoMail, NetMail, ...)
//   checkpoint O           every record of the work file before byte O is
//                          done: its packed messages are in synced packets,
//                          its moved, unsent and damaged records appended
//   file NAME LENGTH       NAME (a board name) is about to be written; it
//                          held LENGTH bytes that count (a packet's end
//                          marker not counted)
//   new NAME               NAME is about to be created
// A file gets its line before its first write after a checkpoint. The
// checkpoint mark comes last: after the files named since the last one are
// synced, and written by the writer of the moved records only once they are
// on disk. At the next start, every file named after the last checkpoint is
// cut back to its length then (a file created after it is deleted), every
// packet named in the journal gets its end marker again, and the pass goes
// on in its work file from the checkpoint.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "suite/journal.h"
#include "tosser/bundler.h"

namespace tosser {

struct Tosser;
class QueueBatch;

class PassJournal {
 public:
  explicit PassJournal(Tosser& tosser);

  // The data directory's "packjrnl." + network number.
  static std::string NameOf(Tosser& tosser);

  // The pass a journal left by an earlier run belongs to (none when there is
  // no journal, or it names no pass).
  std::optional<MailKind> LeftOver() const;
  // Puts the files back as the last checkpoint left them and starts the
  // journal again from it; the offset of the checkpoint in the work file.
  std::int64_t Recover();

  // A new journal for a pass at the start of its work file.
  void Begin(MailKind kind);
  // Before a write to a file: its line, unless it has one since the last
  // checkpoint. `creating` when the file does not exist yet.
  void Note(const std::string& name, bool creating);
  // Whether a file has its line since the last checkpoint.
  bool Noted(const std::string& name) const { return noted_.count(name) != 0; }
  std::size_t NotedCount() const { return noted_.size(); }
  // Starts writing the files named since the last checkpoint to disk,
  // without waiting: the checkpoint's sync then finds little to do.
  void WriteBehind();
  // Syncs the files named since the last checkpoint, then marks `at` done
  // together with the moved records (appended first, when there are any).
  void Checkpoint(std::int64_t at, QueueBatch* moved);
  // The pass is done.
  void Remove();

 private:
  Tosser& tosser_;
  suite::Journal journal_;
  MailKind kind_ = MailKind::EchoMail;
  std::set<std::string> noted_;
  bool created_ = false;  // a file was created since the last checkpoint
};

// Reports a failed file operation of the outbound run on the console, in the
// toss log and the network log, and ends the run with a non-zero exit.
[[noreturn]] void OutboundFileError(Tosser& tosser, const std::string& what, const std::string& name, int error);
// The same with the error number of a failure of the host layer.
[[noreturn]] void OutboundFileError(Tosser& tosser, const std::string& what, const std::string& name,
                                    const suite::Status& failure);

}  // namespace tosser
