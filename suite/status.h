// Outcomes of the host's failures. The system's own outcomes ("DEADMAIL", -1,
// result words) stay plain values; this is for what the host refused.
//
// A failure carries its kind, the system's error number where the operating
// system (or a disk standing in for it) gave one, and a message that names
// the file. Callers branch on the kind or the error number, never on errno
// read afterwards: other calls may have changed it meanwhile.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace suite {

enum class StatusKind {
  Ok,
  NotFound,    // no such file or directory
  Exists,      // the name is taken
  NoSpace,     // the disk or the quota is full
  Refused,     // no permission, a read-only file system or directory
  IoError,     // the device failed
  Busy,        // held by another process (a lock)
  Invalid,     // what was asked makes no sense (a bad record number)
  Other,
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status Ok() { return {}; }
  // A failure without a system error number.
  static Status Error(std::string message, StatusKind kind = StatusKind::Other) {
    return Status(kind, 0, std::move(message));
  }
  // A failure the system reported with `error`: the message is `name` + ": "
  // + the error's text in the board's words ("Disk full", "File not found").
  static Status FromErrno(std::string_view name, int error);
  // The same failure told about another name (or with more words).
  Status WithMessage(std::string message) const { return Status(kind_, error_, std::move(message)); }

  bool ok() const { return kind_ == StatusKind::Ok; }
  explicit operator bool() const { return ok(); }
  StatusKind kind() const { return kind_; }
  // The system's error number; 0 where there was none.
  int error() const { return error_; }
  // The error number to report: the system's, else EIO.
  int ErrorOrIo() const;
  bool NoSpace() const { return kind_ == StatusKind::NoSpace; }
  bool NotFound() const { return kind_ == StatusKind::NotFound; }
  const std::string& message() const { return message_; }

  // Explicitly drops a failure that the caller has a reason to ignore; the
  // reason is written at the call.
  void IgnoreError(const char* /*reason*/) const {}

 private:
  Status(StatusKind kind, int error, std::string m) : kind_(kind), error_(error), message_(std::move(m)) {}
  StatusKind kind_ = StatusKind::Ok;
  int error_ = 0;
  std::string message_;
};

// The kind of a system error number.
StatusKind KindOfError(int error);

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Status error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
  bool ok() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(v_); }
  const T& value() const { return std::get<T>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  Status status() const { return ok() ? Status::Ok() : std::get<Status>(v_); }
  const std::string& message() const {
    static const std::string kNone;
    return ok() ? kNone : std::get<Status>(v_).message();
  }

 private:
  std::variant<T, Status> v_;
};

}  // namespace suite
