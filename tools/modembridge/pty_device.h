// One line's pseudo-terminal, seen from the bridge (the master side). The
// line's program opens the slave device (or the stable symbolic link to it)
// as it would open a serial port.
//
// Linux tells the master side what the program does:
//  - its bytes: the master is in packet mode (TIOCPKT), so every read is a
//    packet, data or a status byte;
//  - DTR: the program drops DTR by setting the output speed to 0 (B0). The
//    master reads the slave's settings with tcgetattr, and learns that they
//    changed from a TIOCPKT_IOCTL status packet, which the kernel sends while
//    EXTPROC is set in the slave's local modes: we set it when the line is
//    made and again whenever a program clears it (it changes nothing for a
//    program in raw mode);
//  - a close: when the last program closes the slave, the master polls
//    POLLHUP and reads fail with EIO until the slave is opened again; the
//    opening is seen through inotify (IN_OPEN) on the slave device.
// The master cannot take carrier away from an open slave except by closing:
// the program then reads 0 (end of file), its writes fail with EIO and poll
// reports POLLHUP. So a line loses carrier by closing its master and making
// a new pseudo-terminal, to which the line's symbolic link then points.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace modembridge {

class PtyDevice {
 public:
  PtyDevice() = default;
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  // Makes the pseudo-terminal (raw, 8 bits, CLOCAL, 38400 bps), points the
  // link (when given) at it and watches it with the inotify descriptor (when
  // not -1). A link path that exists and is not a symbolic link is refused.
  bool Create(const std::filesystem::path& link, int inotifyFd, std::string& error);
  // Closes the master (the program sees carrier loss) and makes a new one.
  bool Renew(std::string& error);
  // Closes the master and removes the link when it still points here.
  void Destroy();

  enum class ReadResult { kNothing, kData, kSettings, kClosed };
  // One packet from the master: data appended to bytes, a change of the
  // slave's settings, or the slave closed.
  ReadResult Read(std::string& bytes);
  // Re-reads the slave's settings; true once when the output speed became 0
  // (DTR dropped).
  bool DtrJustDropped();
  // Whether the program watches carrier (CLOCAL cleared).
  bool WatchesCarrier() const;
  // Whether the slave is closed (POLLHUP on the master), checked now.
  bool SlaveClosedNow() const;

  // Bytes for the program, written when the master can take them. Dropped
  // while no program has the line open.
  void Queue(std::string_view bytes);
  // Writes what it can; false when the slave turned out to be closed.
  bool Flush();
  std::size_t queued() const { return out_.size(); }

  int fd() const { return master_; }
  int watch() const { return watch_; }
  const std::string& device() const { return device_; }
  bool slaveOpen() const { return slaveOpen_; }
  void SetSlaveOpen(bool open) { slaveOpen_ = open; }

 private:
  bool Open(std::string& error);
  bool PointLink(std::string& error);

  int master_ = -1;
  int inotify_ = -1;
  int watch_ = -1;
  std::string device_;
  std::filesystem::path link_;
  bool slaveOpen_ = false;
  bool dtrLow_ = false;
  std::string out_;
};

}  // namespace modembridge
