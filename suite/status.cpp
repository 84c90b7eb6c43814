/*
 * Sorts system error numbers into the kinds callers branch on, and builds failures that keep
 * number, kind and text together.
 */
#include "suite/status.h"

#include <cerrno>

#include "suite/files.h"

namespace suite {

StatusKind KindOfError(int error) {
  switch (error) {
    case 0: return StatusKind::Ok;
    case ENOENT:
    case ENOTDIR: return StatusKind::NotFound;
    case EEXIST:
    case ENOTEMPTY: return StatusKind::Exists;
    case ENOSPC:
    case EDQUOT: return StatusKind::NoSpace;
    case EACCES:
    case EPERM:
    case EROFS: return StatusKind::Refused;
    case EIO: return StatusKind::IoError;
    case EWOULDBLOCK: return StatusKind::Busy;
    case EINVAL: return StatusKind::Invalid;
    default: return StatusKind::Other;
  }
}

Status Status::FromErrno(std::string_view name, int error) {
  // Number 0 would map to the kind Ok and make a reported failure look like success, so it becomes
  // EIO.
  if (error == 0) error = EIO;
  return Status(KindOfError(error), error, std::string(name) + ": " + HostErrorText(error));
}

int Status::ErrorOrIo() const { return error_ != 0 ? error_ : EIO; }

}  // namespace suite
