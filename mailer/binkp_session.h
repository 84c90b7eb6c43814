// A binkp session as a state machine over a link and a clock: the greeting
// (M_NUL lines and M_ADR), the password exchange (CRAM-MD5 when the answering
// side offers it), and the batches of files both ways, until a batch in which
// no file moved either way (binkp/1.1) or the first batch (binkp/1.0).
//
// What the session moves and where received files go is its delegate's
// business; the machine decides only what the protocol decides. Nothing the
// partner sends makes it allocate beyond one frame: frame lengths are 15
// bits, file sizes go to the delegate before anything is written, and a
// file's data past its announced size ends the session. A partner that
// stalls, or sends nothing but chatter, ends the session within a time-out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailer/binkp_frame.h"
#include "mailer/binkp_link.h"
#include "suite/disk.h"

namespace mailer::binkp {

enum class Role { kCaller, kAnswerer };

// Our side, as the greeting tells it.
struct Identity {
  std::vector<std::string> addresses;  // first the main one
  std::string system, sysop, location, phone, flags;
  std::string mailer;  // "NODUS/7.00.05"
};

// The partner, as it told itself.
struct Remote {
  std::vector<std::string> addresses;  // as presented, without "@domain"
  std::string system, sysop, location, phone, flags, version;
  bool secure = false;     // a password was proved (our side's view)
  bool cram = false;       // the password went as a CRAM-MD5 digest
  bool binkp11 = false;    // it speaks binkp/1.1 or later: several batches
  bool passwordGiven = false;
};

// A file to send: the name it goes under, where it lies, and how logs name it.
struct OutFile {
  std::string name;
  suite::HostPath path;
  std::string shown;
};

class Delegate {
 public:
  virtual ~Delegate() = default;
  // A status line of the session.
  virtual void Status(std::string_view line) = 0;
  // Answering side, once the caller's addresses came: the password they must
  // prove (empty: none, an unsecured session), or a refusal (M_ERR).
  struct Verdict {
    bool refused = false;
    std::string reason;
    std::string password;
  };
  virtual Verdict CheckCaller(const Remote& remote) = 0;
  // Calling side, once the answering side's addresses came: empty to go on,
  // else the reason for refusing the session.
  virtual std::string CheckAnswerer(const Remote& remote) = 0;
  // The files of batch n (0 the first), asked once the password is through.
  virtual std::vector<OutFile> Batch(int n, const Remote& remote) = 0;
  // An offered file: an empty file to write it into, or nothing (it is
  // skipped; why says why).
  virtual std::unique_ptr<suite::DiskFile> StartReceiving(const FileArgs& file, std::string& why) = 0;
  // The file came whole: false when it could not be kept (it is skipped).
  virtual bool Received(const FileArgs& file, std::int64_t cps) = 0;
  // The file being received will not come whole in this session.
  virtual void Abandoned(const FileArgs& file) = 0;
  // The partner confirmed a file we sent.
  virtual void Sent(const OutFile& file, std::int64_t bytes, std::int64_t cps) = 0;
};

struct Settings {
  Role role = Role::kCaller;
  Identity own;
  std::string password;  // calling side: the session password for the called system
  std::function<std::int64_t()> nowMs;  // a clock in milliseconds
  suite::Disk* disk = nullptr;
  int handshakeSeconds = 60;  // from the start to the end of the password exchange
  int idleSeconds = 120;      // without progress in the transfers
  std::size_t blockSize = kMaxFrame;
};

struct Outcome {
  std::string result;  // "Success", "Time Out", "Carrier Lost", "Invalid Password", "Refused",
                       // "Remote Error", "Remote Busy", "Bad Frame"
  std::string detail;  // the partner's error text or our reason
  Remote remote;
  bool handshake = false;  // the password exchange went through
  int batches = 0;
};

Outcome RunSession(Link& link, Delegate& delegate, const Settings& settings);

}  // namespace mailer::binkp
