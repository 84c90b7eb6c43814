// The physical limit of a toss on this machine: reading the packets and
// writing the queue files that the toss wrote, each with one write and one
// fsync, as fast as the disk and the page cache allow.
//
//   physical_limit PACKET_DIR QUEUE_DIR OUT_DIR
//
// The files of QUEUE_DIR (the queue files a toss left) are read into memory
// first; then, timed: every file of PACKET_DIR is read whole, and each queue
// file is written into OUT_DIR in one write and synced, and OUT_DIR synced.
// Prints "seconds=S" and "bytes_read=N", "bytes_written=N".

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: physical_limit PACKET_DIR QUEUE_DIR OUT_DIR\n");
    return 2;
  }
  const fs::path packets = argv[1], queues = argv[2], out = argv[3];
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : fs::directory_iterator(queues)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files.emplace_back(e.path().filename().string(),
                       std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
  fs::create_directories(out);

  const auto start = std::chrono::steady_clock::now();
  long long read = 0, written = 0;
  std::vector<char> buffer(1 << 20);
  for (const auto& e : fs::directory_iterator(packets)) {
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) read += n;
    ::close(fd);
  }
  for (const auto& [name, bytes] : files) {
    const int fd = ::open((out / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || !WriteAll(fd, bytes) || ::fsync(fd) != 0) {
      std::perror(name.c_str());
      return 1;
    }
    ::close(fd);
    written += static_cast<long long>(bytes.size());
  }
  const int dir = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("seconds=%.3f\nbytes_read=%lld\nbytes_written=%lld\n", seconds, read, written);
  return 0;
}
