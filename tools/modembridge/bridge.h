// The switchboard: the lines with their modems, the calls between them and
// to TCP peers, and the one poll() loop over every descriptor. Nothing runs
// between events: an idle bridge sleeps in poll() without a time-out.
//
// Carrier on a line is up exactly while its call is connected (held calls
// included). When a call ends, each line of it whose program watches carrier
// (CLOCAL cleared) loses carrier after the configured delay, so that the
// "NO CARRIER" result is read first: the bridge closes the line's
// pseudo-terminal and makes a new one (see pty_device.h). A program that
// keeps CLOCAL set sees only the result word, as on a serial port.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/modembridge/config.h"
#include "tools/modembridge/hayes.h"
#include "tools/modembridge/log.h"
#include "tools/modembridge/pty_device.h"

namespace modembridge {

class Bridge {
 public:
  Bridge(Config config, EventLog& log);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Makes the lines and their links and opens the listening ports.
  bool Start(std::string& error);
  // One line per line: "line NAME DEVICE [link PATH] [listen ADDRESS]".
  void Describe(std::FILE* out) const;
  // Serves until stopFd turns readable (a signalfd for SIGTERM and SIGINT).
  void Run(int stopFd);
  // Closes every line and call and removes the links.
  void Stop();

 private:
  struct Call;
  struct Line {
    LineConfig cfg;
    PtyDevice pty;
    Hayes hayes;
    int listenFd = -1;
    std::string listenText;
    Call* call = nullptr;
    Millis dropAt = -1;   // carrier goes at this time
    bool hup = false;     // no program has the line open
    Millis recheck = 0;   // without inotify: when to look for a program again
    Line(LineConfig c, int speed, Millis guard) : cfg(std::move(c)), hayes(speed, guard, cfg.autoAnswer, cfg.connect) {}
  };
  struct Call {
    int id = 0;
    int caller = -1;  // line index; -1: the TCP peer called
    int callee = -1;  // line index; -1: the call goes to the TCP peer
    int sock = -1;
    std::string peer;      // the TCP peer's address
    std::string sockOut;   // bytes waiting for the TCP peer
    enum class State { kConnecting, kRinging, kConnected } state = State::kRinging;
    Millis deadline = 0;   // no answer by then: the call ends
    Millis nextRing = 0;
    Millis started = 0;
    int rings = 0;
    std::uint64_t fromCaller = 0;
    std::uint64_t fromCallee = 0;
  };
  static constexpr int kByNobody = -2;  // a time-out or a failed connection
  static constexpr int kByPeer = -3;    // the TCP peer closed

  Millis Now() const;
  void Log(std::string_view who, std::string_view what);
  std::string SideName(const Call& c, int side) const;
  bool Busy(int li) const;
  Call* FindCall(int id);

  void Apply(int li, HayesOutput& out, std::string_view reason = {});
  void SendToPeer(int li, const std::string& data);
  void Dial(int li, const std::string& number);
  void Answer(int li);
  void HangUp(int li, std::string_view reason);
  void Connect(Call& c);
  void EndCall(Call& c, int by, std::string_view reason);
  void ScheduleCarrierDrop(int li);
  void DropCarrier(int li);

  void Timers();
  Millis NextTimer() const;
  void OnMaster(int li);
  void OnInotify();
  void OnListen(int li);
  void OnSocket(Call& c, short revents);

  Config config_;
  EventLog& log_;
  int inotify_ = -1;
  std::vector<std::unique_ptr<Line>> lines_;
  std::vector<std::unique_ptr<Call>> calls_;
  int nextCallId_ = 1;
  Millis now_ = 0;
};

}  // namespace modembridge
