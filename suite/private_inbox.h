// A private directory where a child program stores the files it receives
// from another system (a transfer program's receiver): a fresh directory
// below the receiving directory, in which the child may write by name
// alone. Afterwards the files the caller keeps move up into the receiving
// directory under bare names, never over a waiting file (MoveForeignFiles);
// the rest is set aside and goes with the private directory. Like every
// child's files these live on the real disk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "suite/host.h"
#include "suite/runner.h"

namespace suite {

class PrivateInbox {
 public:
  // Removes what broken-off runs of the same caller left (directories whose
  // names start with prefix) and makes a fresh one.
  PrivateInbox(const HostPath& target, const std::string& prefix);
  ~PrivateInbox();  // removes it with whatever is still in it
  PrivateInbox(const PrivateInbox&) = delete;
  PrivateInbox& operator=(const PrivateInbox&) = delete;

  bool made() const { return error_ == 0; }
  int error() const { return error_; }
  // The private directory (for a write sandbox) and where the child writes.
  const HostPath& root() const { return root_; }
  const HostPath& in() const { return in_; }

  // Plain files below in() (links not followed) that keep(relative name,
  // size) wants move up; the others are set aside. What became of each.
  std::vector<UnpackedMember> TakeFiles(const std::function<bool(const std::string&, std::int64_t)>& keep);

 private:
  HostPath target_, root_, in_, aside_;
  int error_ = 0;
};

}  // namespace suite
