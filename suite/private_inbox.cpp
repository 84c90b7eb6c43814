/*
 * Builds a temporary tree with two branches: "in" receives the child's files and "aside" takes the
 * unwanted ones. TakeFiles first clears the rejected files out of "in", then hands what remains to
 * MoveForeignFiles. The caller checks made() before using the directories, and the destructor
 * deletes the whole tree.
 */
#include "suite/private_inbox.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace suite {

namespace fs = std::filesystem;

PrivateInbox::PrivateInbox(const HostPath& target, const std::string& prefix) : target_(target) {
  std::error_code ec;
  std::vector<fs::path> stale;
  // Matches are gathered first and deleted afterwards, so the directory does not change under the
  // iterator. symlink_status keeps a link to a directory from counting as one.
  for (const auto& e : fs::directory_iterator(target, ec)) {
    std::error_code typeError;
    if (e.path().filename().string().starts_with(prefix) &&
        e.symlink_status(typeError).type() == fs::file_type::directory)
      stale.push_back(e.path());
  }
  for (const auto& dir : stale) fs::remove_all(dir, ec);
  std::string pattern = (target / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    error_ = errno;
    return;
  }
  root_ = pattern;
  in_ = root_ / "in";
  aside_ = root_ / "aside";
  // create_directory returns false without an error code when the directory exists, hence EEXIST.
  if (!fs::create_directory(in_, ec) || !fs::create_directory(aside_, ec)) error_ = ec ? ec.value() : EEXIST;
}

PrivateInbox::~PrivateInbox() {
  std::error_code ec;
  if (!root_.empty()) fs::remove_all(root_, ec);
}

std::vector<UnpackedMember> PrivateInbox::TakeFiles(
    const std::function<bool(const std::string&, std::int64_t)>& keep) {
  std::error_code ec;
  std::vector<fs::path> setAside;
  for (auto it = fs::recursive_directory_iterator(in_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code typeError;
    if (it->symlink_status(typeError).type() != fs::file_type::regular) continue;
    std::error_code sizeError;
    const auto size = fs::file_size(it->path(), sizeError);
    // A file whose size cannot be read is set aside without asking keep.
    if (!sizeError && keep(it->path().lexically_relative(in_).string(), static_cast<std::int64_t>(size))) continue;
    setAside.push_back(it->path());
  }
  int count = 0;
  for (const fs::path& p : setAside) {
    std::error_code moveError;
    // Numbers replace names so that a/x and b/x, both rejected, become 1 and 2 instead of
    // colliding.
    fs::rename(p, aside_ / std::to_string(++count), moveError);
    if (moveError) fs::remove(p, moveError);
  }
  std::vector<UnpackedMember> members;
  MoveForeignFiles(in_, target_, root_, {}, {}, members);
  return members;
}

}  // namespace suite
