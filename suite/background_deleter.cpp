#include "suite/background_deleter.h"

namespace suite {

BackgroundDeleter::BackgroundDeleter(Disk& disk) : disk_(disk), threaded_(disk.Concurrent()) {
  if (threaded_) worker_ = std::thread([this] { Work(); });
}

BackgroundDeleter::~BackgroundDeleter() {
  if (!threaded_) {
    (void)Wait();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void BackgroundDeleter::Delete(std::vector<HostPath> paths, std::vector<std::string> names) {
  {
    std::unique_lock lock(mutex_, std::defer_lock);
    if (threaded_) lock.lock();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      std::string name = i < names.size() ? std::move(names[i]) : paths[i].string();
      queue_.emplace_back(std::move(paths[i]), std::move(name));
    }
  }
  if (threaded_) wake_.notify_one();
}

Status BackgroundDeleter::Wait() {
  if (!threaded_) {
    while (!queue_.empty()) {
      auto [path, name] = std::move(queue_.front());
      queue_.pop_front();
      DeleteOne(path, name);
    }
    return failure_;
  }
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
  return failure_;
}

void BackgroundDeleter::Reset() {
  std::lock_guard lock(mutex_);
  failure_ = Status::Ok();
}

void BackgroundDeleter::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    // The end waits for what was handed over: those files are promised gone.
    if (queue_.empty()) return;
    auto [path, name] = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    DeleteOne(path, name);
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

void BackgroundDeleter::DeleteOne(const HostPath& path, const std::string& name) {
  const Status s = disk_.Unlink(path);
  if (s || s.NotFound()) return;
  std::unique_lock lock(mutex_, std::defer_lock);
  if (threaded_) lock.lock();
  if (failure_) failure_ = Status::FromErrno(name, s.ErrorOrIo());
}

}  // namespace suite
