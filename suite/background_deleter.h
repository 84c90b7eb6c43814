// Deletes files on threads of their own while the caller goes on: the files
// of work that is finished and recorded as finished (a journal), whose
// deletion only has to happen before the work is declared done. An unlink
// costs the file system more than a write of the same size (the blocks go
// back, the inode goes, and a disk that is told of freed blocks is told
// before the unlink returns), so a pass that deletes its inputs behind each
// batch should not wait for it. Several files are deleted at a time: the
// file system gives back the blocks of each outside the directory's lock.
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
  static constexpr std::size_t kWorkers = 4;
  static constexpr std::size_t kIdle = ~std::size_t{0};

  void Work(std::size_t worker);
  void DeleteOne(const Item& item);
  // The items at the front that every worker is done with.
  std::size_t Done() const;

  Disk& disk_;
  const bool threaded_;
  std::mutex mutex_;
  std::condition_variable wake_;   // work handed over, or the end
  std::condition_variable idle_;   // all handed over is done
  // What was handed over; the workers take them in turn (next_) and leave
  // them in place, so that they never free memory: the caller's thread clears
  // what is done. (A process forked meanwhile gets no heap lock held by a
  // worker.) A deque keeps its elements where they are when more are added
  // or the first ones go.
  std::deque<Item> queue_;
  std::size_t next_ = 0;
  std::size_t working_[kWorkers];  // the item each worker deletes, or kIdle
  bool ending_ = false;
  Status failure_ = Status::Ok();
  std::vector<std::thread> workers_;
};

}  // namespace suite
