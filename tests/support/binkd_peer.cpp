/*
 * Runs an installed binkd as the partner system of a mail test, inside its own temporary
 * directory. Nodes have to be added before Setup, which writes them into the configuration and
 * creates the directories that the queueing and inbound methods use. The answering server and the
 * single outgoing call share that configuration and build their command lines through Argv. The
 * server's process id is kept so that StopServer, also called by the destructor, can end it before
 * the directory is removed.
 */
#include "support/binkd_peer.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace orintest {
namespace fs = std::filesystem;

namespace {
constexpr const char* kBinkd = "/usr/sbin/binkd";

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

bool BinkdInstalled() { return ::access(kBinkd, X_OK) == 0; }

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed again, so nothing reserves the port until the caller uses it. The result is 0 when
// binding fails.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

BinkdPeer::BinkdPeer(std::string address) : address_(std::move(address)) {
  // mkdtemp writes the final name over the X's, so this must be a writable array. On failure dir_
  // stays empty, which Setup reports.
  char pattern[] = "/tmp/binkd-peer-XXXXXX";
  if (::mkdtemp(pattern) != nullptr) dir_ = pattern;
}

BinkdPeer::~BinkdPeer() {
  StopServer();
  if (!dir_.empty() && std::getenv("ORIN_KEEP_BOARDS") == nullptr) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

std::string BinkdPeer::Setup(int listenPort) {
  if (dir_.empty()) return "no temporary directory";
  port_ = listenPort;
  for (const char* d : {"outbound", "inbound", "inbound-ns", "tmp"}) fs::create_directories(dir_ / d);
  std::string cfg;
  cfg += "domain fidonet " + (dir_ / "outbound").string() + " 1\n";
  cfg += "address " + address_ + "@fidonet\n";
  cfg += "sysname \"binkd peer\"\nsysop \"Sam Peer\"\nlocation \"Localhost\"\nnodeinfo 115200,TCP,BINKP\n";
  cfg += "iport " + std::to_string(listenPort) + "\n";
  cfg += "inbound " + (dir_ / "inbound").string() + "\n";
  cfg += "inbound-nonsecure " + (dir_ / "inbound-ns").string() + "\n";
  cfg += "temp-inbound " + (dir_ / "tmp").string() + "\n";
  cfg += "log " + (dir_ / "binkd.log").string() + "\nloglevel 6\nconlog 0\n";
  cfg += "timeout 60\ncall-delay 1\nrescan-delay 1\n";
  for (const Node& n : nodes_) cfg += "node " + n.address + "@fidonet " + n.host + " " + n.password + "\n";
  WriteFile(dir_ / "binkd.cfg", cfg);
  return "";
}

std::string BinkdPeer::BsoBase(const std::string& node) const {
  int zone = 0, net = 0, number = 0;
  // The zone is parsed but plays no part in the name. For "1:105/42", net 105 is hex 69 and node
  // 42 is hex 2a, which gives "0069002a".
  std::sscanf(node.c_str(), "%d:%d/%d", &zone, &net, &number);
  char name[16];
  std::snprintf(name, sizeof name, "%04x%04x", net, number);
  return (dir_ / "outbound" / name).string();
}

void BinkdPeer::QueuePacket(const std::string& node, const std::string& bytes) {
  // The file is replaced, so a second packet for the same node overwrites one still waiting.
  // Attached files and requests are appended to their lists instead.
  WriteFile(BsoBase(node) + ".cut", bytes);
}

void BinkdPeer::QueueFile(const std::string& node, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir_ / "files");
  WriteFile(dir_ / "files" / name, bytes);
  std::ofstream flo(BsoBase(node) + ".clo", std::ios::app);
  flo << (dir_ / "files" / name).string() << "\n";
}

void BinkdPeer::QueueRequest(const std::string& node, const std::string& name) {
  std::ofstream req(BsoBase(node) + ".req", std::ios::app);
  req << name << "\r\n";
}

std::vector<std::string> BinkdPeer::Argv(std::vector<std::string> switches) const {
  std::vector<std::string> argv{kBinkd};
  // cram is read for each command line, so a test can change it after Setup. The configuration
  // path has to stay last, after the switches.
  if (!cram) switches.push_back("-m");
  for (auto& s : switches) argv.push_back(s);
  argv.push_back((dir_ / "binkd.cfg").string());
  return argv;
}

bool BinkdPeer::StartServer() {
  const std::vector<std::string> argv = Argv({"-s", "-q"});
  server_ = ::fork();
  // The child becomes the leader of its own process group, which lets StopServer signal the
  // negative id and reach processes binkd has started as well.
  if (server_ == 0) {
    ::setpgid(0, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (::chdir(dir_.c_str()) != 0) ::_exit(126);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // Listening once a connection is taken.
  for (int i = 0; i < 100; ++i) {
    // Each attempt needs a new socket. With 100 attempts and pauses of 50 ms, the wait for the
    // port lasts about five seconds before giving up.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void BinkdPeer::StopServer() {
  // An id of -1 means no server is running, so stopping twice, as when the destructor follows an
  // explicit stop, does nothing.
  if (server_ <= 0) return;
  ::kill(-server_, SIGTERM);
  int status = 0;
  // Polls without blocking to give binkd about five seconds to end after SIGTERM. After that the
  // group is killed and the blocking wait collects the process.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(server_, &status, WNOHANG) == server_) {
      server_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(-server_, SIGKILL);
  ::waitpid(server_, &status, 0);
  server_ = -1;
}

RunResult BinkdPeer::Call(const std::string& node, int timeoutSeconds) {
  return RunProgram(Argv({"-p", "-q", "-P", node + "@fidonet"}), dir_, timeoutSeconds);
}

std::map<std::string, std::string> BinkdPeer::InboundFiles() const {
  std::map<std::string, std::string> files;
  // The unsecured directory is read last, so its file wins when both hold the same name. Both
  // directories must exist, because this form of the iterator throws otherwise.
  for (const char* d : {"inbound", "inbound-ns"})
    for (const auto& e : fs::directory_iterator(dir_ / d))
      if (e.is_regular_file()) files[e.path().filename().string()] = ReadFile(e.path());
  return files;
}

std::string BinkdPeer::Log() const { return ReadFile(dir_ / "binkd.log"); }

}  // namespace orintest
