// binkd (Debian's binkd 1.1a) as the other FidoNet system of a test: one
// system in a temporary directory, answering on a localhost port or calling
// one, with every run bounded in time.
//
//   orintest::BinkdPeer b("1:105/1");
//   b.AddNode({"1:105/42", "127.0.0.1:" + std::to_string(ourPort), "SECRET"});
//   ASSERT_EQ(b.Setup(port), "");
//   ASSERT_TRUE(b.StartServer());      // binkd -s: answers until Stop
//   ... or: b.Call("1:105/42");        // binkd -p -P: one call, then it ends
//
// What binkd needs, learned from its manual page, its sample configuration
// and runs on this machine: a configuration file with "domain fidonet <dir> 1"
// (the outbound of zone 1 is that directory, BinkleyTerm style: a packet for
// net/node as NNNNnnnn.cut, files to attach listed in NNNNnnnn.clo), "address",
// "sysname", "sysop", "location", "nodeinfo", "iport", "inbound",
// "inbound-nonsecure", "temp-inbound", "log", "loglevel", and one "node
// <address> <host[:port] or -> <password>" per partner ("tries" and "printq"
// are not keywords of this version). Packets and requests go out under
// fresh names of its own ("*.pkt", "*.req"); files keep theirs. It offers
// CRAM-MD5 when answering and takes it when calling; option -m switches that
// off (the password then goes as it is); -s answers only, -p -P <node> makes
// one call and quits. It speaks binkp/1.1 and ends the session after a batch
// in which little more than the two M_EOB frames went.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/board.h"

namespace orintest {

bool BinkdInstalled();
// A TCP port on localhost that was free a moment ago.
int FreePort();

class BinkdPeer {
 public:
  struct Node {
    std::string address;
    std::string host;  // "127.0.0.1:port", or "-" for a node that only calls
    std::string password;
  };

  explicit BinkdPeer(std::string address);
  ~BinkdPeer();
  BinkdPeer(const BinkdPeer&) = delete;
  BinkdPeer& operator=(const BinkdPeer&) = delete;

  void AddNode(Node node) { nodes_.push_back(std::move(node)); }
  // Writes the configuration and makes the directories; "" or what failed.
  std::string Setup(int listenPort);
  // Without CRAM-MD5: passwords go as they are.
  bool cram = true;

  // Mail waiting for a node: a packet (crash), a file to attach, a file
  // request (NNNNnnnn.req, sent as it is).
  void QueuePacket(const std::string& node, const std::string& bytes);
  void QueueFile(const std::string& node, const std::string& name, const std::string& bytes);
  void QueueRequest(const std::string& node, const std::string& name);

  bool StartServer();  // returns once binkd listens
  void StopServer();
  RunResult Call(const std::string& node, int timeoutSeconds = 60);

  // Files received, secure and unsecured, by name.
  std::map<std::string, std::string> InboundFiles() const;
  std::string Log() const;
  bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::vector<std::string> Argv(std::vector<std::string> switches) const;
  std::string BsoBase(const std::string& node) const;

  std::string address_;
  std::vector<Node> nodes_;
  std::filesystem::path dir_;
  pid_t server_ = -1;
  int port_ = 0;
};

}  // namespace orintest
