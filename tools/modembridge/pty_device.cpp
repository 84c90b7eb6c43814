/*
 * Keeps a pseudo-terminal master, the bytes queued for its slave and the symbolic link that names
 * it. Create must succeed first; Renew then swaps in a fresh device behind the same link, and
 * Destroy undoes both. Read turns packets into data, settings or close results, and after a
 * settings result DtrJustDropped can tell whether the speed fell to zero. Queue and Flush share
 * slaveOpen_ and the output buffer with Read, which empties that buffer when the slave closes.
 */
#include "tools/modembridge/pty_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef TIOCPKT_IOCTL
#define TIOCPKT_IOCTL 64
#endif

namespace modembridge {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kMaxQueued = 1 << 20;  // what a program that reads nothing may have waiting
}

PtyDevice::~PtyDevice() { Destroy(); }

bool PtyDevice::Open(std::string& error) {
  const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m < 0) {
    error = std::string("posix_openpt: ") + std::strerror(errno);
    return false;
  }
  char name[128];
  if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
    error = std::string("pseudo-terminal: ") + std::strerror(errno);
    ::close(m);
    return false;
  }
  // The slave's settings, made through the master: raw, so that nothing the
  // bridge sends is echoed back before a program sets the line up.
  termios tio{};
  if (::tcgetattr(m, &tio) == 0) {
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_lflag |= EXTPROC;
    ::cfsetispeed(&tio, B38400);
    ::cfsetospeed(&tio, B38400);
    ::tcsetattr(m, TCSANOW, &tio);
  }
  int on = 1;
  if (::ioctl(m, TIOCPKT, &on) != 0) {
    error = std::string("TIOCPKT: ") + std::strerror(errno);
    ::close(m);
    return false;
  }
  // Members change only from here on, after the last step that can fail, so a failed Open leaves
  // the previous device, queue and flags untouched.
  master_ = m;
  device_ = name;
  dtrLow_ = false;
  out_.clear();
  watch_ = -1;
  slaveOpen_ = true;  // without inotify a new line counts as open
  if (inotify_ >= 0) {
    watch_ = ::inotify_add_watch(inotify_, name, IN_OPEN);
    // A watched line starts as closed, so Queue drops bytes until SetSlaveOpen or a successful
    // Read marks it open.
    if (watch_ >= 0) slaveOpen_ = false;
  }
  return true;
}

bool PtyDevice::PointLink(std::string& error) {
  if (link_.empty()) return true;
  std::error_code ec;
  // symlink_status doesn't follow the link, so a dangling link to a vanished device still counts
  // as a link and may be replaced.
  const fs::file_status st = fs::symlink_status(link_, ec);
  if (fs::exists(st) && !fs::is_symlink(st)) {
    error = link_.string() + ": exists and is not a symbolic link";
    return false;
  }
  // A new link under a temporary name, renamed over the old one.
  const fs::path tmp = link_.string() + ".new" + std::to_string(::getpid());
  // symlink fails if the name exists, so a leftover temporary file has to go first.
  fs::remove(tmp, ec);
  if (::symlink(device_.c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), link_.c_str()) != 0) {
    error = link_.string() + ": " + std::strerror(errno);
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

bool PtyDevice::Create(const fs::path& link, int inotifyFd, std::string& error) {
  link_ = link;
  inotify_ = inotifyFd;
  // Checked before Open as well as in PointLink, so a refused path fails before a device is made.
  if (!link_.empty()) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(link_, ec);
    if (fs::exists(st) && !fs::is_symlink(st)) {
      error = link_.string() + ": exists and is not a symbolic link";
      return false;
    }
  }
  return Open(error) && PointLink(error);
}

bool PtyDevice::Renew(std::string& error) {
  // The new device and the link to it come first, so that a program which
  // opens the link again as soon as its carrier went finds the new line.
  const int oldMaster = master_;
  const int oldWatch = watch_;
  if (!Open(error)) {
    master_ = oldMaster;
    watch_ = oldWatch;
    return false;
  }
  const bool linked = PointLink(error);
  // inotify returns the existing descriptor when the same file is watched again; equal numbers
  // mean the new device is using that watch, which must then stay.
  if (oldWatch >= 0 && oldWatch != watch_) ::inotify_rm_watch(inotify_, oldWatch);
  // This close is what the program sees as carrier loss. It happens even when the link could not
  // be moved, so false can also mean that the new device is in place but the link is not.
  if (oldMaster >= 0) ::close(oldMaster);
  return linked;
}

void PtyDevice::Destroy() {
  if (watch_ >= 0) ::inotify_rm_watch(inotify_, watch_);
  watch_ = -1;
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  if (!link_.empty()) {
    std::error_code ec;
    // The link is removed only while it still names this device; one that has since been pointed
    // elsewhere is left alone.
    if (fs::is_symlink(fs::symlink_status(link_, ec)) && fs::read_symlink(link_, ec).string() == device_)
      fs::remove(link_, ec);
    link_.clear();
  }
}

PtyDevice::ReadResult PtyDevice::Read(std::string& bytes) {
  // Room for the status byte of packet mode and 4096 bytes of data.
  char buf[4097];
  for (;;) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return ReadResult::kNothing;
    // A closed slave shows up as a failed read (EIO). Output still queued is discarded, so the
    // next program to open the line doesn't receive it.
    if (n <= 0) {
      slaveOpen_ = false;
      out_.clear();
      return ReadResult::kClosed;
    }
    slaveOpen_ = true;
    if (buf[0] == TIOCPKT_DATA) {
      bytes.append(buf + 1, static_cast<std::size_t>(n - 1));
      return ReadResult::kData;
    }
    // The status byte is a set of bits, so the settings bit is tested by mask and wins over flow
    // or flush bits in the same packet.
    if ((buf[0] & TIOCPKT_IOCTL) != 0) return ReadResult::kSettings;
    return ReadResult::kNothing;  // flow-control and flush notices
  }
}

bool PtyDevice::DtrJustDropped() {
  termios tio{};
  if (::tcgetattr(master_, &tio) != 0) return false;
  if ((tio.c_lflag & EXTPROC) == 0) {
    tio.c_lflag |= EXTPROC;  // keep the notices of setting changes coming
    ::tcsetattr(master_, TCSANOW, &tio);
  }
  const bool low = ::cfgetospeed(&tio) == B0;
  // Reports the edge, not the level: a change from B38400 to B0 gives true once, further calls at
  // B0 give false, and a nonzero speed seen in between arms it again.
  const bool dropped = low && !dtrLow_;
  dtrLow_ = low;
  return dropped;
}

bool PtyDevice::WatchesCarrier() const {
  termios tio{};
  if (::tcgetattr(master_, &tio) != 0) return false;
  return (tio.c_cflag & CLOCAL) == 0;
}

bool PtyDevice::SlaveClosedNow() const {
  pollfd p{master_, POLLIN, 0};
  // The zero timeout makes this a check that never waits; poll reports POLLHUP even though only
  // POLLIN was requested.
  if (::poll(&p, 1, 0) < 0) return false;
  return (p.revents & POLLHUP) != 0;
}

void PtyDevice::Queue(std::string_view bytes) {
  // A chunk that would pass the limit is dropped whole, never cut: with 1048570 bytes queued, 10
  // more are refused but 6 still fit.
  if (!slaveOpen_ || out_.size() + bytes.size() > kMaxQueued) return;
  out_.append(bytes);
}

bool PtyDevice::Flush() {
  while (!out_.empty()) {
    const ssize_t n = ::write(master_, out_.data(), out_.size());
    if (n < 0 && errno == EINTR) continue;
    // A full master is not a failure: the unwritten rest stays in out_ for a later Flush, so true
    // doesn't mean the queue is empty.
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) {
      out_.clear();
      return false;
    }
    out_.erase(0, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace modembridge
