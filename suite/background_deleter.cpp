/*
 * Unlinks queued files on four worker threads, or in the caller's thread inside Wait when the disk
 * is not concurrent. Delete queues the items, Work claims them by advancing next_, and Wait
 * returns once Done reaches the queue's size. One mutex guards the queue, the indexes and the
 * first failure, and is released during the unlink itself.
 */
#include "suite/background_deleter.h"

#include <algorithm>

namespace suite {

BackgroundDeleter::BackgroundDeleter(Disk& disk) : disk_(disk), threaded_(disk.Concurrent()) {
  std::fill(std::begin(working_), std::end(working_), kIdle);
  if (threaded_)
    for (std::size_t w = 0; w < kWorkers; ++w) workers_.emplace_back([this, w] { Work(w); });
}

// Without threads, Wait does the outstanding deletions. With them, ending_ is set under the mutex
// so that no worker misses it between its test and its sleep.
BackgroundDeleter::~BackgroundDeleter() {
  if (!threaded_) {
    (void)Wait();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

// With next_ at 5 and workers on items 2 and 4 the answer is 2, even if item 3 is finished. kIdle
// is the largest value, so idle workers do not lower it.
std::size_t BackgroundDeleter::Done() const {
  std::size_t done = next_;
  for (const std::size_t item : working_) done = std::min(done, item);
  return done;
}

void BackgroundDeleter::Delete(std::vector<HostPath> paths, std::vector<std::string> names) {
  {
    std::unique_lock lock(mutex_, std::defer_lock);
    if (threaded_) lock.lock();
    // What is done goes here, in the caller's thread; those the workers
    // delete now stay (a deque keeps the others where they are).
    const std::size_t done = Done();
    // Dropping items shifts the indexes: with 2 done, next_ goes from 5 to 3 and a worker's item 4
    // becomes 2.
    for (std::size_t i = 0; i < done; ++i) queue_.pop_front();
    next_ -= done;
    for (std::size_t& item : working_)
      if (item != kIdle) item -= done;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      std::string name = i < names.size() ? std::move(names[i]) : paths[i].string();
      queue_.push_back({std::move(paths[i]), std::move(name)});
    }
  }
  if (threaded_) wake_.notify_all();
}

Status BackgroundDeleter::Wait() {
  std::unique_lock lock(mutex_, std::defer_lock);
  if (threaded_) {
    lock.lock();
    idle_.wait(lock, [this] { return Done() == queue_.size(); });
  } else {
    for (; next_ < queue_.size(); ++next_) DeleteOne(queue_[next_]);
  }
  queue_.clear();
  next_ = 0;
  return failure_;
}

void BackgroundDeleter::Reset() {
  std::lock_guard lock(mutex_);
  failure_ = Status::Ok();
}

void BackgroundDeleter::Work(std::size_t worker) {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return ending_ || next_ < queue_.size(); });
    // The end waits for what was handed over: those files are promised gone.
    if (next_ == queue_.size()) return;
    working_[worker] = next_++;
    // The reference outlives the unlock because Delete removes only items in front of the lowest
    // one in work, and Wait clears the queue only when all are done.
    const Item& item = queue_[working_[worker]];
    lock.unlock();
    DeleteOne(item);
    lock.lock();
    working_[worker] = kIdle;
    if (Done() == queue_.size()) idle_.notify_all();
  }
}

void BackgroundDeleter::DeleteOne(const Item& item) {
  const Status s = disk_.Unlink(item.path);
  if (s || s.NotFound()) return;
  // Takes the mutex itself, so Work must have released it before the call.
  std::unique_lock lock(mutex_, std::defer_lock);
  if (threaded_) lock.lock();
  if (failure_) failure_ = Status::FromErrno(item.name, s.ErrorOrIo());
}

}  // namespace suite
