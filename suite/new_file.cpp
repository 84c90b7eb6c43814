/*
 * Collects bytes in memory, writes them to a temporary file and renames that over the target.
 * Open, any number of Add calls and Commit run in that order. The first error stays in status_,
 * which turns later writes into no-ops until Commit returns it. A non-empty temp_ means there may
 * be a temporary file for Abandon to delete.
 */
#include "suite/new_file.h"

#include "suite/bytes.h"
#include "suite/files.h"
#include "suite/runtime.h"

namespace suite {

namespace {
constexpr std::size_t kBuffer = 256 * 1024;
}

NewFile::~NewFile() { Abandon(); }

Status NewFile::Open(Runtime& rt, std::string_view name) {
  Abandon();
  TraceLine(rt, std::string(name) + ",REPLACE,,0,0");
  disk_ = &rt.host.disk();
  name_ = std::string(name);
  path_ = rt.host.Resolve(name);
  temp_ = path_.string() + ".new";
  status_ = Status::Ok();
  Result<std::unique_ptr<DiskFile>> file = disk_->Open(temp_, {.write = true, .create = true, .truncate = true});
  if (!file) {
    status_ = Status::FromErrno(name, file.status().ErrorOrIo());
    return status_;
  }
  file_ = std::move(*file);
  buffer_.reserve(kBuffer);
  return Status::Ok();
}

void NewFile::Flush() {
  if (buffer_.empty() || !file_ || failed()) return;
  if (Status s = file_->Write(ByteView(reinterpret_cast<const std::byte*>(buffer_.data()), buffer_.size())); !s)
    status_ = Status::FromErrno(name_, s.ErrorOrIo());
  buffer_.clear();
}

void NewFile::Add(std::string_view bytes) {
  if (!file_ || failed()) return;
  // Flushing first keeps the byte order. With 200 KiB buffered, adding 100 KiB writes the 200 and
  // buffers the 100; adding 300 KiB writes the 200, then the 300 directly.
  if (buffer_.size() + bytes.size() > kBuffer) Flush();
  if (bytes.size() >= kBuffer) {
    if (Status s = file_->Write(ByteView(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size())); !s)
      status_ = Status::FromErrno(name_, s.ErrorOrIo());
    return;
  }
  buffer_.append(bytes);
}

Status NewFile::Commit() {
  // After a failed Open this returns the error of that Open; a second Commit after a good one gets
  // "not open".
  if (!file_) return status_.ok() ? Status::Error(name_ + ": not open") : status_;
  // Data is synced before the rename, so a crash cannot leave the final name on unwritten
  // contents.
  Flush();
  if (!failed())
    if (Status s = file_->Sync(); !s) status_ = Status::FromErrno(name_, s.ErrorOrIo());
  file_.reset();
  if (!failed())
    if (Status s = disk_->Rename(temp_, path_); !s) status_ = Status::FromErrno(name_, s.ErrorOrIo());
  if (failed()) {
    const Status s = status_;
    Abandon();
    return s;
  }
  disk_->SyncDirectory(path_.parent_path())
      .IgnoreError("the new file is whole under its name; only its name may not yet survive a crash");
  // Emptied so that the destructor's Abandon has nothing to unlink.
  temp_.clear();
  return Status::Ok();
}

void NewFile::Abandon() {
  file_.reset();
  buffer_.clear();
  if (disk_ != nullptr && !temp_.empty())
    disk_->Unlink(temp_).IgnoreError("a left-over temporary name is written anew by the next file of the name");
  temp_.clear();
}

}  // namespace suite
