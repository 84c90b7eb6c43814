/*
 * Runs ifcico as child processes on a configuration, nodelist and outbound tree built in a
 * temporary directory. Setup turns the address, phone and remotes gathered before it into those
 * files and has ifindex compile the nodelist. Attach and QueuePacket then place mail under the
 * names OutboundFile computes. StartCall and StartAnswer both go through Spawn, whose IfcicoRun
 * owns the child until it is reaped and reads its output back from a file in the log directory.
 */
#include "support/ifcico_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

namespace orintest {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Zone 0 stands for "did not parse"; Setup tests for it.
struct Address {
  int zone = 0, net = 0, node = 0, point = 0;
};

// "zone:net/node[.point][@domain]"; all zero when it does not parse.
Address ParseAddress(std::string_view text) {
  // "2:250/8" fills three fields and leaves the point 0, "2:250/8.5@net" fills four. Fewer than
  // three gives the all-zero address, not a half-filled one.
  Address a;
  const std::string s(text.substr(0, text.find('@')));
  if (std::sscanf(s.c_str(), "%d:%d/%d.%d", &a.zone, &a.net, &a.node, &a.point) < 3) return {};
  return a;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, std::string_view text, bool append = false) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Blanks are not allowed inside a nodelist field.
std::string NodelistField(std::string text) {
  // A comma would start a new field, so it is replaced as well: "Test system,A" becomes
  // "Test_system_A".
  std::replace(text.begin(), text.end(), ' ', '_');
  std::replace(text.begin(), text.end(), ',', '_');
  return text;
}

// The pointers lead into the strings of args, which must stay alive and unchanged while the result
// is used. The null at the end is what execv stops at.
std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// A write may take only part of the bytes, so the loop goes on with the rest; on an error the rest
// is dropped.
void WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w <= 0) return;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

void Say(const char* text) { WriteAll(2, text, ::strlen(text)); }

// In the forked child of an answer: the getty's part. Reads the line until
// "RING", answers, reads until the end of the "CONNECT" line, leaves the
// line as standard input and output. Only system calls here.
bool AnswerOnLine(const char* line) {
  // The child has just become a session leader, so without O_NOCTTY the line could become its
  // controlling terminal.
  const int fd = ::open(line, O_RDWR | O_NOCTTY);
  if (fd < 0) {
    Say("answer: cannot open the line\n");
    return false;
  }
  termios t{};
  if (::tcgetattr(fd, &t) == 0) {
    ::cfmakeraw(&t);
    // CLOCAL ignores the modem status lines; VMIN 1 with VTIME 0 makes each read block until a
    // byte is there.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
  }
  char seen[4096];
  std::size_t n = 0;
  bool answered = false;
  for (;;) {
    // One byte at a time, so that nothing behind the CONNECT line is taken from the program that
    // inherits the line.
    char c;
    const ssize_t r = ::read(fd, &c, 1);
    if (r <= 0) {
      Say("\nanswer: the line closed before CONNECT\n");
      return false;
    }
    // Standard error is already the output file here, so the modem's words end up in the result's
    // output.
    WriteAll(2, &c, 1);
    // A full buffer starts over, which keeps room for the terminating zero that strstr needs.
    if (n + 1 >= sizeof seen) n = 0;
    seen[n++] = c;
    seen[n] = '\0';
    if (!answered && ::strstr(seen, "RING") != nullptr) {
      WriteAll(fd, "ATA\r", 4);
      answered = true;
      // Start afresh, so that the result words are looked for only in what follows the answer.
      n = 0;
    } else if (answered && c == '\n' && ::strstr(seen, "CONNECT") != nullptr) {
      // RING counts as soon as its last letter is in, but CONNECT waits for the newline: in
      // "CONNECT 33600\r\n" the speed must be consumed too, or ifcico would read it as session
      // data.
      break;
    } else if (answered && c == '\n' && ::strstr(seen, "NO CARRIER") != nullptr) {
      Say("answer: no carrier\n");
      return false;
    }
  }
  ::dup2(fd, 0);
  ::dup2(fd, 1);
  if (fd > 2) ::close(fd);
  return true;
}

// Forks a child in a process group of its own: standard error (and standard
// output unless it answers first) to the output file, then the program.
IfcicoRun Spawn(std::vector<std::string> args, const fs::path& output, const fs::path* answerLine, int ms) {
  // Strings and vectors are built before the fork, so the child has no need to allocate memory.
  // The deadline also starts here and so includes the wait for RING.
  std::vector<char*> argv = Argv(args);
  const std::string out = output.string();
  const std::string line = answerLine != nullptr ? answerLine->string() : std::string();
  const auto deadline = SteadyClock::now() + milliseconds(ms);
  const pid_t pid = ::fork();
  // An empty run is not running, and its Wait returns at once with exit code -1 and timedOut
  // false.
  if (pid < 0) return IfcicoRun();
  // setsid gives the child a process group numbered like its pid, which is what the kills of -pid_
  // rely on.
  if (pid == 0) {
    ::setsid();
    const int log = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDWR);
    // The child's own exit codes: 126 when the files cannot be opened, 125 when answering fails,
    // 127 when the program cannot be run. _exit leaves alone the stdio buffers and exit handlers
    // copied from the test.
    if (log < 0 || null < 0) ::_exit(126);
    ::dup2(log, 2);
    if (answerLine != nullptr) {
      if (!AnswerOnLine(line.c_str())) ::_exit(125);
    } else {
      ::dup2(null, 0);
      ::dup2(log, 1);
    }
    ::execv(argv[0], argv.data());
    Say("cannot run the program\n");
    ::_exit(127);
  }
  return IfcicoRun(pid, deadline, output);
}

}  // namespace

bool IfcicoInstalled() {
  return ::access(kIfcicoProgram, X_OK) == 0 && ::access(kIfindexProgram, X_OK) == 0;
}

// ------------------------------------------------------------------ a run

IfcicoRun::IfcicoRun(pid_t pid, SteadyClock::time_point deadline, fs::path output)
    : pid_(pid), deadline_(deadline), output_(std::move(output)) {}

// The source is left with pid -1, so its destructor does not kill the child that has moved here.
IfcicoRun::IfcicoRun(IfcicoRun&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      deadline_(other.deadline_),
      output_(std::move(other.output_)),
      result_(std::move(other.result_)) {}

IfcicoRun& IfcicoRun::operator=(IfcicoRun&& other) noexcept {
  if (this != &other) {
    // The child held so far is killed and reaped before its pid is overwritten, as nothing else
    // could reach it afterwards.
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = std::exchange(other.pid_, -1);
    deadline_ = other.deadline_;
    output_ = std::move(other.output_);
    result_ = std::move(other.result_);
  }
  return *this;
}

// The negative pid signals the whole group, helpers included; waitpid then collects the child so
// that no zombie stays.
IfcicoRun::~IfcicoRun() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void IfcicoRun::Reap(int status) {
  // Once reaped, the pid may be given to another process, so it is forgotten before anything could
  // signal it again.
  pid_ = -1;
  result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result_.output = ReadText(output_);
}

// More than a question: the call that finds the child ended also reaps it and stores the result
// for Wait.
bool IfcicoRun::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    Reap(status);
    return false;
  }
  return true;
}

IfcicoResult IfcicoRun::Wait() {
  while (Running()) {
    if (SteadyClock::now() >= deadline_) {
      ::kill(-pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      Reap(status);
      // The child may have exited by itself between the last check and the kill, with status 0;
      // these two lines make it count as timed out all the same.
      result_.exitCode = -1;
      result_.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  return result_;
}

// ------------------------------------------------------------------ the peer

IfcicoPeer::IfcicoPeer(std::string address) : address_(std::move(address)) {
  // mkdtemp replaces the X's in the string itself. On failure dir_ stays empty, which Setup
  // reports.
  std::string pattern = (fs::temp_directory_path() / "ifcico-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
}

IfcicoPeer::~IfcicoPeer() {
  std::error_code ec;
  if (!dir_.empty() && std::getenv("ORIN_KEEP_BOARDS") == nullptr) fs::remove_all(dir_, ec);
}

void IfcicoPeer::AddRemote(IfcicoRemote remote) { remotes_.push_back(std::move(remote)); }

std::string IfcicoPeer::Setup() {
  if (dir_.empty()) return "no temporary directory";
  if (ParseAddress(address_).zone == 0) return "not an address: " + address_;
  for (const char* d : {"inbound", "outbound", "log", "nodelist"}) fs::create_directories(dir_ / d);
  const std::string d = dir_.string();

  // Doubled backslashes reach the file as \r, \D and \s for ifcico to interpret, while a plain \n
  // ends the configuration line.
  std::ostringstream c;
  c << "logfile " << logFile().string() << "\n"
    << "debugfile " << d << "/log/debug.log\n"
    << "verbose 0\n"
    << "address " << address_ << "\n";
  for (const auto& r : remotes_)
    if (!r.password.empty()) c << "password " << r.address << " " << r.password << "\n";
  c << "inbound " << d << "/inbound\n"
    << "listinbound " << d << "/inbound\n"
    << "protinbound " << d << "/inbound\n"
    << "outbound " << d << "/outbound\n"
    << "nodelist " << d << "/nodelist/nodelist\n"
    << "ModemPort " << (dir_ / dir_.filename()).string() << ":L38400\n"
    << "ModemReset ATZ\\r\n"
    << "ModemDial ATDT\\D\\r\n"
    << "ModemOK OK\n"
    << "ModemConnect CONNECT\n"
    << "ModemError BUSY\n"
    << "ModemError NO\\sCARRIER\n"
    << "ModemError NO\\sDIAL\n"
    << "ModemError NO\\sANSWER\n"
    << "ModemError ERROR\n"
    << "TimeoutReset 10\n"
    << "TimeoutConnect 60\n"
    << "options " << options_ << "\n"
    << "Name Test system " << address_ << "\n"
    << "Location Test\n"
    << "SysOp Test Sysop\n"
    << "Phone " << phone_ << "\n"
    << "Speed 33600\n"
    << "Flags CM,XA,V34\n";
  WriteText(config(), c.str());

  // Zone and Host lines, then the nodes of each net.
  struct Entry {
    Address a;
    std::string name, phone, flags;
  };
  std::vector<Entry> entries{{ParseAddress(address_), "Test_system", phone_, "CM,XA,V34"}};
  for (const auto& r : remotes_) {
    const Address a = ParseAddress(r.address);
    if (a.zone == 0) return "not an address: " + r.address;
    // Points and remotes without a phone stay out of the nodelist, though a password line was
    // written for them if they have one.
    if (!r.phone.empty() && a.point == 0) entries.push_back({a, r.name, r.phone, r.flags});
  }
  // Sorting puts the nodes of a net side by side, so the loop below writes each Zone and Host line
  // once.
  std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    return std::tie(x.a.zone, x.a.net, x.a.node) < std::tie(y.a.zone, y.a.net, y.a.node);
  });
  std::ostringstream nl;
  nl << ";A Test nodelist\r\n";
  int zone = -1, net = -1;
  for (const auto& e : entries) {
    if (e.a.zone != zone) {
      zone = e.a.zone;
      // Forces a new Host line even when the net number repeats: 1:250/3 and 2:250/8 both need a
      // "Host,250" in their own zone.
      net = -1;
      nl << "Zone," << zone << ",Zone_" << zone << ",Test,Coordinator,-Unpublished-,300,\r\n";
    }
    if (e.a.net != net) {
      net = e.a.net;
      nl << "Host," << net << ",Net_" << net << ",Test,Coordinator,-Unpublished-,300,\r\n";
    }
    // The empty first field marks an ordinary node, as in ",8,Test_system,Test,Sysop,...". The
    // flags skip NodelistField because their commas are real separators.
    nl << "," << e.a.node << "," << NodelistField(e.name) << ",Test,Sysop," << NodelistField(e.phone) << ",33600,"
       << e.flags << "\r\n";
  }
  WriteText(dir_ / "nodelist" / "nodelist", nl.str());

  // The index must be newer than the configuration.
  auto run = Spawn({kIfindexProgram, "-I" + config().string()}, dir_ / "log" / "ifindex.out", nullptr, 30000);
  const IfcicoResult r = run.Wait();
  if (r.exitCode != 0 || !fs::exists(dir_ / "nodelist" / "index.pag"))
    return "ifindex failed (" + std::to_string(r.exitCode) + "): " + r.output + Log();
  return "";
}

fs::path IfcicoPeer::OutboundFile(std::string_view remote, std::string_view extension) const {
  const Address a = ParseAddress(remote);
  fs::path dir = outbound();
  if (a.zone != ParseAddress(address_).zone) {
    char zone[8];
    std::snprintf(zone, sizeof zone, ".%03x", a.zone & 0xfff);
    // Added to the name as text, since another zone's directory lies beside the outbound, not in
    // it.
    dir = dir.string() + zone;
  }
  char name[32];
  std::snprintf(name, sizeof name, "%04x%04x", a.net & 0xffff, a.node & 0xffff);
  if (a.point != 0) {
    dir /= std::string(name) + ".pnt";
    std::snprintf(name, sizeof name, "%08x", a.point);
  }
  return dir / (std::string(name) + "." + std::string(extension));
}

namespace {

// Normal yields "f", which fits "flo" only; QueuePacket picks "out" for a normal packet itself.
const char* FlavourLetter(IfcicoFlavour f) {
  switch (f) {
    case IfcicoFlavour::kCrash: return "c";
    case IfcicoFlavour::kDirect: return "d";
    case IfcicoFlavour::kHold: return "h";
    case IfcicoFlavour::kNormal: break;
  }
  return "f";
}

}  // namespace

void IfcicoPeer::Attach(std::string_view remote, const fs::path& file, IfcicoFlavour flavour) {
  const fs::path list = OutboundFile(remote, std::string(FlavourLetter(flavour)) + "lo");
  // Setup makes only the plain outbound; directories of other zones and points come into being
  // here.
  fs::create_directories(list.parent_path());
  WriteText(list, fs::absolute(file).string() + "\n", true);
}

void IfcicoPeer::QueuePacket(std::string_view remote, std::string_view bytes, IfcicoFlavour flavour) {
  // Crash, direct and hold packets get "cut", "dut" and "hut".
  const std::string ext = flavour == IfcicoFlavour::kNormal ? "out" : std::string(FlavourLetter(flavour)) + "ut";
  const fs::path packet = OutboundFile(remote, ext);
  fs::create_directories(packet.parent_path());
  WriteText(packet, bytes);
}

fs::path IfcicoPeer::LinkTo(const fs::path& line) {
  // ModemPort names this link; its name is the lock's name, unique per peer.
  const fs::path link = dir_ / dir_.filename();
  std::error_code ec;
  fs::remove(link, ec);
  fs::create_symlink(fs::absolute(line), link, ec);
  return link;
}

IfcicoRun IfcicoPeer::StartCall(std::string_view remote, const fs::path& line, int ms) {
  const Address a = ParseAddress(remote);
  // 2:250/7.3 becomes "p3.f7.n250.z2".
  std::string node = "f" + std::to_string(a.node) + ".n" + std::to_string(a.net) + ".z" + std::to_string(a.zone);
  if (a.point != 0) node = "p" + std::to_string(a.point) + "." + node;
  std::error_code ec;
  fs::remove(OutboundFile(remote, "sts"), ec);  // no retry delay from an earlier call
  LinkTo(line);
  return Spawn({kIfcicoProgram, "-I" + config().string(), "-r1", node},
               dir_ / "log" / ("call-" + std::to_string(++runs_) + ".out"), nullptr, ms);
}

IfcicoRun IfcicoPeer::StartAnswer(const fs::path& line, int ms) {
  // The answering child opens this device directly; the ModemPort link is left as it is. The run
  // counter is shared with calls, so a call and then an answer write call-1.out and answer-2.out.
  const fs::path device = fs::absolute(line);
  return Spawn({kIfcicoProgram, "-I" + config().string()},
               dir_ / "log" / ("answer-" + std::to_string(++runs_) + ".out"), &device, ms);
}

std::string IfcicoPeer::Log() const { return ReadText(logFile()); }

std::map<std::string, std::string> IfcicoPeer::InboundFiles() const {
  std::map<std::string, std::string> files;
  // With the error code a missing inbound gives an empty map, not an exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(inbound(), ec))
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadText(e.path());
  return files;
}

}  // namespace orintest
