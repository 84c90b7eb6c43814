// ifcico (Debian's ifcico 2.14tx8) as the other FidoNet system of a test:
// one system in a temporary directory, calling a remote through a modem
// line or answering a call on one, with every run bounded in time.
//
//   orintest::IfcicoPeer b("2:250/8");
//   b.AddRemote({"2:250/7", "SECRET", "2-250-1007"});
//   ASSERT_EQ(b.Setup(), "");
//   auto answering = b.StartAnswer(bridge.Link("lineB"));
//   ... the other side calls 2-250-1008 ...
//   const auto run = answering.Wait();
//   EXPECT_TRUE(b.Logged("start inbound EMSI session")) << b.Log();
//
// What ifcico needs, learned from its manual page, `ifcico -h`, its
// messages and runs on this machine:
// - Its configuration file, given with "-I<file>" (no blank after -I; the
//   default is /etc/ifmail/config). Keys used here, one per line, key and
//   value separated by blanks: logfile, debugfile, verbose, address (the
//   first is the main address), password <address> <word> (the EMSI session
//   password, also what it sends to that remote), inbound, listinbound,
//   protinbound (received files land there after a session that was
//   unlisted, listed in the nodelist, or password protected; files received
//   on a call we made always go to protinbound; a "tmp" subdirectory holds
//   files being received), outbound (BinkleyTerm style; other zones in
//   "<outbound>.<zone in 3 hex digits>"), nodelist (the nodelist's path, its
//   index beside it as index.dir/index.pag), ModemPort <device>:L<speed>
//   (an absolute path works; "L" locks the speed), ModemReset, ModemDial
//   ("\D" is the number as listed, "\T" the number after PhoneTrans rules,
//   "\r" a carriage return), ModemOK, ModemConnect, ModemError (several),
//   TimeoutReset, TimeoutConnect (seconds), options (switches such as NoHold,
//   NoEMSI, NoWaZOO, NoZmodem, NoZedZap, NoHydra, NoJanus, NoTcp, NoCall;
//   everything is allowed by default), and its own EMSI data: Name,
//   Location, SysOp, Phone, Speed, Flags.
// - A nodelist compiled with ifindex, run with the same "-I" file after the
//   file is written: when the configuration is newer than the index, ifcico
//   logs "WARNING: nodelist index needs to be rebuilt with "ifindex"". A
//   remote it is to call must be listed with a phone number; ifcico dials
//   the number through ModemDial and reads the modem's "OK" and "CONNECT".
//   An answering ifcico takes calls from unlisted systems too.
// - Locks: a UUCP lock /var/lock/LCK..<last part of the device name> with
//   its pid (so /var/lock must be writable, and two runs at the same time
//   need different device names: each peer dials through a link of its
//   own, named after its directory), and a node lock "<node>.bsy" in the
//   outbound ("system ... locked", exit code 4, while another run holds it).
//   After a failed call a "<node>.sts" file counts retries and may hold
//   the next call back ("Retry time not reached", exit code 5); Call
//   removes it first. Temporary names come from tmpnam (/tmp). No
//   environment variable is needed.
// - Calling: "ifcico -I<file> -r1 f<node>.n<net>.z<zone>" (a node on the
//   command line is called whatever its flavour; "-l<device>" and
//   "-n<phone>" would override ModemPort and the listed number). Answering:
//   ifcico has no answer mode of its own, a getty answers and starts it in
//   slave mode with the line as standard input and output. StartAnswer does
//   the getty's part: it waits for "RING", sends "ATA", reads "CONNECT ..."
//   up to its line end, then runs "ifcico -I<file>" (no node: slave mode),
//   which sends "**EMSI_REQA77E" unprompted and sorts out the caller's
//   handshake itself (EMSI, YooHoo or FTS-0001). When the caller hangs up
//   before a handshake, it ends at once with exit code 20 ("0 of 1 calls,
//   maxrc=20").
// - EMSI vs FTS-0001: a caller sends EMSI_INQ and uses EMSI unless its
//   options say NoEMSI (then YooHoo/2U2 unless NoWaZOO, then the FTS-0001
//   handshake with SEAlink/XModem, which cannot be switched off). Nodelist
//   flags do not choose the handshake; they only feed "(...)" conditions of
//   the configuration. In an EMSI session it prefers Hydra, then ZedZap,
//   then ZModem, and refuses a session with no common protocol; the default
//   options here switch Hydra, Janus and its TCP protocol off, so that two
//   systems speak ZedZap. Between two of them an FTS-0001 session carried
//   the 60-byte packet, but the receiving side took a file's Telink size
//   256 bytes short (1000 as 744, 5000 as 4744, the header's bytes being
//   right), ended the file early and resynchronised until the line dropped.
// - A wrong password: the answerer logs `remote gave password "X",
//   expected "Y"` and "refusing remote: bad password presented"; the caller
//   logs "remote password: BAD_PASSWORD" and then still "call to ...
//   successful (rc=0)" with exit code 0. Its exit codes are no proof of a
//   session: read the log ("start outbound EMSI session", "zmodem send
//   rc=0", "received N bytes", "remote gave correct password, protected
//   EMSI session").
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orintest {

inline constexpr const char* kIfcicoProgram = "/usr/lib/ifmail/ifcico";
inline constexpr const char* kIfindexProgram = "/usr/lib/ifmail/ifindex";

// The longest an ifcico session of a test may take, in milliseconds.
inline constexpr int kIfcicoWait = 90000;

bool IfcicoInstalled();

// A system this ifcico knows.
struct IfcicoRemote {
  std::string address;            // "2:250/7"
  std::string password;           // the session password; empty: none
  std::string phone;              // as listed in the nodelist; empty: not listed
  std::string name = "Remote";    // system name in the nodelist
  std::string flags = "CM,XA,V34";  // nodelist flags
};

// The BinkleyTerm flavours: the outbound name's letter.
enum class IfcicoFlavour { kNormal, kCrash, kDirect, kHold };

// How one run of ifcico ended.
struct IfcicoResult {
  int exitCode = -1;      // -1 when it did not exit by itself
  bool timedOut = false;  // killed at its time limit
  std::string output;     // its standard error (and output when calling), and
                          // what the modem said before an answer
};

// A running ifcico (or the answer before it), killed with its process group
// when its time is up or the handle goes away.
class IfcicoRun {
 public:
  IfcicoRun() = default;
  IfcicoRun(pid_t pid, std::chrono::steady_clock::time_point deadline, std::filesystem::path output);
  IfcicoRun(IfcicoRun&& other) noexcept;
  IfcicoRun& operator=(IfcicoRun&& other) noexcept;
  IfcicoRun(const IfcicoRun&) = delete;
  IfcicoRun& operator=(const IfcicoRun&) = delete;
  ~IfcicoRun();

  bool Running();
  // Until it ends or its time is up (then it is killed).
  IfcicoResult Wait();

 private:
  void Reap(int status);
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point deadline_{};
  std::filesystem::path output_;
  IfcicoResult result_;
};

class IfcicoPeer {
 public:
  explicit IfcicoPeer(std::string address);  // a fresh temporary directory
  ~IfcicoPeer();                             // removes it (ORIN_KEEP_BOARDS keeps it)
  IfcicoPeer(const IfcicoPeer&) = delete;
  IfcicoPeer& operator=(const IfcicoPeer&) = delete;

  // Before Setup.
  void AddRemote(IfcicoRemote remote);
  // The "options" line; default "NoHold NoHydra NoJanus NoTcp" (ZedZap).
  void SetOptions(std::string options) { options_ = std::move(options); }
  // Its own phone number in the nodelist.
  void SetPhone(std::string phone) { phone_ = std::move(phone); }

  // Writes the configuration and the nodelist and compiles the nodelist.
  // Empty on success, else what went wrong.
  std::string Setup();

  const std::string& address() const { return address_; }
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path config() const { return dir_ / "config"; }
  std::filesystem::path inbound() const { return dir_ / "inbound"; }
  std::filesystem::path outbound() const { return dir_ / "outbound"; }
  std::filesystem::path logFile() const { return dir_ / "log" / "ifcico.log"; }

  // The BinkleyTerm name of the remote's outbound file with the given
  // extension ("flo", "out", "sts"), in the zone's outbound directory.
  std::filesystem::path OutboundFile(std::string_view remote, std::string_view extension) const;
  // Lists the file (absolute path) in the remote's attach list of the flavour.
  void Attach(std::string_view remote, const std::filesystem::path& file,
              IfcicoFlavour flavour = IfcicoFlavour::kNormal);
  // Writes the packet as the remote's mail packet of the flavour (replaced whole).
  void QueuePacket(std::string_view remote, std::string_view bytes,
                   IfcicoFlavour flavour = IfcicoFlavour::kNormal);

  // Calls the remote through the line (a bridge line's link) at once.
  IfcicoRun StartCall(std::string_view remote, const std::filesystem::path& line, int ms = kIfcicoWait);
  IfcicoResult Call(std::string_view remote, const std::filesystem::path& line, int ms = kIfcicoWait) {
    return StartCall(remote, line, ms).Wait();
  }
  // Opens the line, waits for RING, answers with ATA and runs ifcico in
  // slave mode on the line once "CONNECT" has come.
  IfcicoRun StartAnswer(const std::filesystem::path& line, int ms = kIfcicoWait);

  std::string Log() const;
  bool Logged(std::string_view text) const { return Log().find(text) != std::string::npos; }
  // The files received (inbound, without its tmp directory): name -> bytes.
  std::map<std::string, std::string> InboundFiles() const;

 private:
  std::filesystem::path LinkTo(const std::filesystem::path& line);

  std::string address_;
  std::string options_ = "NoHold NoHydra NoJanus NoTcp";
  std::string phone_ = "-Unpublished-";
  std::vector<IfcicoRemote> remotes_;
  std::filesystem::path dir_;
  int runs_ = 0;
};

}  // namespace orintest
