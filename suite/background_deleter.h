// Deletes files on a thread of its own while the caller goes on: the files of
// work that is finished and recorded as finished (a journal), whose deletion
// only has to happen before the work is declared done. An unlink costs the
// file system more than a write of the same size (the blocks go back, the
// inode goes), so a pass that deletes its inputs behind each batch should not
// wait for it.
//
// On a disk that cannot be used from two threads (the test disks) the files
// are deleted in the caller's thread, in the same order, when it waits: the
// latest a thread of their own could get to them.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "suite/disk.h"
#include "suite/status.h"

namespace suite {

class BackgroundDeleter {
 public:
  // The disk must be used for plain files only here: no directory is made,
  // renamed or removed through it.
  explicit BackgroundDeleter(Disk& disk);
  // Waits until every file handed over is deleted.
  ~BackgroundDeleter();
  BackgroundDeleter(const BackgroundDeleter&) = delete;
  BackgroundDeleter& operator=(const BackgroundDeleter&) = delete;

  // Hands over files to delete, in order; `names` says them in the error
  // (the board's names of the same files). One that is gone already counts as
  // deleted.
  void Delete(std::vector<HostPath> paths, std::vector<std::string> names);
  // Waits until every file handed over so far is deleted: the first failure,
  // naming its file, or Ok. The failure stays until Reset.
  [[nodiscard]] Status Wait();
  void Reset();

 private:
  struct Item {
    HostPath path;
    std::string name;
  };
  void Work();
  void DeleteOne(const Item& item);

  Disk& disk_;
  const bool threaded_;
  std::mutex mutex_;
  std::condition_variable wake_;   // work handed over, or the end
  std::condition_variable idle_;   // all handed over is done
  // What was handed over; the worker takes them in turn (next_) and leaves
  // them in place, so that it never frees memory: the caller's thread clears
  // the queue when all is done. (A process forked meanwhile gets no heap lock
  // held by the worker.) A deque keeps its elements where they are when more
  // are added.
  std::deque<Item> queue_;
  std::size_t next_ = 0;
  bool busy_ = false;
  bool ending_ = false;
  Status failure_ = Status::Ok();
  std::thread worker_;
};

}  // namespace suite
