/*
 * Runs emulated modem lines, each a pseudo-terminal with a Hayes interpreter, and joins them to
 * one another or to TCP peers from a single poll loop. What a program writes comes in through
 * OnMaster and Hayes::Input; Apply then queues the echoes, passes data to the peer and starts,
 * answers or ends calls. Socket data takes the other way, from OnSocket to the line's terminal.
 * calls_ owns the calls, while lines hold plain pointers to them, so EndCall clears those pointers
 * before it erases a call. Handlers share now_, which Run refreshes, and Start must have succeeded
 * before Run is entered.
 */
#include "tools/modembridge/bridge.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "tools/modembridge/tcp.h"

namespace modembridge {

namespace {
// Above this many bytes waiting for one side, the other side is not read.
constexpr std::size_t kBackPressure = 64 * 1024;
// Without inotify, how often a closed line is checked for a new program.
constexpr Millis kRecheck = 250;
}  // namespace

Bridge::Bridge(Config config, EventLog& log) : config_(std::move(config)), log_(log) {}

Bridge::~Bridge() { Stop(); }

// The steady clock keeps deadlines right when the system's date or time is changed; the values
// mean nothing as calendar time.
Millis Bridge::Now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Bridge::Log(std::string_view who, std::string_view what) { log_.Event(who, what); }

// On false, the lines finished so far stay in lines_ with their terminals and listeners, until
// Stop or the destructor releases them.
bool Bridge::Start(std::string& error) {
  now_ = Now();
  // Made before the lines, because Create takes the descriptor. A failure does not stop the start:
  // inotify_ is then negative, and Timers looks for reopened lines every kRecheck milliseconds
  // instead.
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  for (const LineConfig& cfg : config_.lines) {
    auto line = std::make_unique<Line>(cfg, config_.connectSpeed, config_.guardTime);
    if (!line->pty.Create(cfg.link, inotify_, error)) {
      error = "line " + cfg.name + ": " + error;
      return false;
    }
    if (cfg.listen) {
      line->listenFd = TcpListen(*cfg.listen, error);
      if (line->listenFd < 0) {
        error = "line " + cfg.name + ": listen " + error;
        return false;
      }
      line->listenText = TcpLocalAddress(line->listenFd);
    }
    std::string what = "ready on " + line->pty.device();
    if (!cfg.link.empty()) what += ", link " + cfg.link.string();
    if (!line->listenText.empty()) what += ", listening on " + line->listenText;
    Log(cfg.name, what);
    lines_.push_back(std::move(line));
  }
  return true;
}

// Writes one text line per modem line, then "ready". The flush matters when `out` is a pipe or a
// file, where a waiting reader would otherwise see nothing until the buffer filled.
void Bridge::Describe(std::FILE* out) const {
  for (const auto& l : lines_) {
    std::fprintf(out, "line %s %s", l->cfg.name.c_str(), l->pty.device().c_str());
    if (!l->cfg.link.empty()) std::fprintf(out, " link %s", l->cfg.link.c_str());
    if (!l->listenText.empty()) std::fprintf(out, " listen %s", l->listenText.c_str());
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "ready\n");
  std::fflush(out);
}

// Unlike EndCall, this sends no leftover sockOut bytes and gives the lines no result. Containers
// are emptied and descriptors set to -1, so the destructor can run it again after an explicit
// Stop.
void Bridge::Stop() {
  for (auto& c : calls_)
    if (c->sock >= 0) ::close(c->sock);
  calls_.clear();
  for (auto& l : lines_) {
    l->call = nullptr;
    l->pty.Destroy();
    if (l->listenFd >= 0) ::close(l->listenFd);
    l->listenFd = -1;
  }
  lines_.clear();
  if (inotify_ >= 0) ::close(inotify_);
  inotify_ = -1;
}

// A negative side stands for the TCP end of a call; any other value is an index into lines_.
std::string Bridge::SideName(const Call& c, int side) const {
  return side >= 0 ? lines_[static_cast<std::size_t>(side)]->cfg.name : "tcp " + c.peer;
}

// A pending carrier drop counts as busy too, since the terminal is about to be replaced. A program
// having closed its line is not tested here, so such a line can still ring until the caller's
// deadline.
bool Bridge::Busy(int li) const {
  const Line& l = *lines_[static_cast<std::size_t>(li)];
  return l.call != nullptr || l.hayes.offHook() || l.hayes.state() != Hayes::State::kCommand || l.dropAt >= 0;
}

// Calls are looked up by id wherever a handler may have ended them in between: a kept pointer
// would dangle, while an old id just gives nullptr.
Bridge::Call* Bridge::FindCall(int id) {
  for (auto& c : calls_)
    if (c->id == id) return c.get();
  return nullptr;
}

// ------------------------------------------------------------- commands

void Bridge::Apply(int li, HayesOutput& out, std::string_view reason) {
  // The order matters: bytes for the peer leave before the events run, so data that came ahead of
  // a hang-up still goes into the call. Dial, Answer and HangUp may enter Apply again, each with a
  // HayesOutput of its own.
  Line& l = *lines_[static_cast<std::size_t>(li)];
  for (const std::string& c : out.commands) Log(l.cfg.name, "command " + Printable(c));
  if (!out.toLine.empty()) l.pty.Queue(out.toLine);
  if (!out.toPeer.empty()) SendToPeer(li, out.toPeer);
  for (const ModemEvent& e : out.events) {
    switch (e.kind) {
      case ModemEvent::Kind::kDial:
        Dial(li, e.number);
        break;
      case ModemEvent::Kind::kAnswer:
        Answer(li);
        break;
      case ModemEvent::Kind::kHangUp:
        // An empty reason means the program gave the command itself; OnMaster passes its own text
        // for a DTR drop or a closed line.
        HangUp(li, reason.empty() ? "ATH" : reason);
        break;
      case ModemEvent::Kind::kOffHook:
        Log(l.cfg.name, "off hook: busy for callers");
        break;
      case ModemEvent::Kind::kEscape:
        Log(l.cfg.name, "+++: command mode, the call is held");
        break;
      case ModemEvent::Kind::kOnline:
        Log(l.cfg.name, "back online");
        break;
    }
  }
}

// Bytes are dropped without a message when the line has no connected call.
void Bridge::SendToPeer(int li, const std::string& data) {
  Call* c = lines_[static_cast<std::size_t>(li)]->call;
  if (c == nullptr || c->state != Call::State::kConnected) return;
  const int other = c->caller == li ? c->callee : c->caller;
  if (other >= 0) {
    Line& o = *lines_[static_cast<std::size_t>(other)];
    // Returns before the counters, so bytes dropped here are missing from the totals EndCall logs.
    if (!o.hayes.online()) return;  // the other side holds the call in command mode
    o.pty.Queue(data);
  } else {
    c->sockOut += data;
  }
  (c->caller == li ? c->fromCaller : c->fromCallee) += data.size();
}

// A failed dial returns before anything is linked, so neither line keeps a pointer to the
// discarded call.
void Bridge::Dial(int li, const std::string& number) {
  Line& l = *lines_[static_cast<std::size_t>(li)];
  Log(l.cfg.name, "dials " + Printable(number));
  HayesOutput out;
  const PhoneEntry* e = config_.Find(number);
  if (e == nullptr) {
    Log(l.cfg.name, "no such number: NO DIALTONE");
    l.hayes.Failed(ResultCode::kNoDialtone, out);
    return Apply(li, out);
  }
  auto call = std::make_unique<Call>();
  call->id = nextCallId_++;
  call->caller = li;
  // One limit serves both cases: a line that does not answer and a TCP connection that does not
  // come up.
  call->deadline = now_ + config_.noAnswer;
  if (!e->lineName.empty()) {
    const int mi = config_.LineIndex(e->lineName);
    // A line that dials its own number gets BUSY as well.
    if (mi == li || Busy(mi)) {
      Log(l.cfg.name, e->lineName + " is busy: BUSY");
      l.hayes.Failed(ResultCode::kBusy, out);
      return Apply(li, out);
    }
    call->callee = mi;
    call->state = Call::State::kRinging;
    // Due at once: the next Timers pass sends the first RING without waiting for ringInterval.
    call->nextRing = now_;
    lines_[static_cast<std::size_t>(mi)]->call = call.get();
    Log(l.cfg.name, "calls " + e->lineName);
  } else {
    std::string error;
    call->sock = TcpConnect(*e->tcp, error);
    if (call->sock < 0) {
      Log(l.cfg.name, "tcp " + e->tcp->text + ": " + error + ": NO CARRIER");
      l.hayes.Failed(ResultCode::kNoCarrier, out);
      return Apply(li, out);
    }
    call->peer = e->tcp->text;
    call->state = Call::State::kConnecting;
    Log(l.cfg.name, "connects to tcp " + call->peer);
  }
  // Moving the unique_ptr into calls_ leaves the Call where it is, so the pointers stored in the
  // lines stay valid, also when the vector grows.
  l.call = call.get();
  calls_.push_back(std::move(call));
}

// Only the called side of a ringing call can answer; in any other state the program gets NO
// CARRIER.
void Bridge::Answer(int li) {
  Line& l = *lines_[static_cast<std::size_t>(li)];
  Call* c = l.call;
  if (c != nullptr && c->callee == li && c->state == Call::State::kRinging) {
    Log(l.cfg.name, "answers");
    return Connect(*c);
  }
  Log(l.cfg.name, "answers, but no call rings: NO CARRIER");
  HayesOutput out;
  l.hayes.Failed(ResultCode::kNoCarrier, out);
  Apply(li, out);
}

void Bridge::HangUp(int li, std::string_view reason) {
  Line& l = *lines_[static_cast<std::size_t>(li)];
  Call* c = l.call;
  if (c == nullptr) return;
  // A called line that is not answering does not end the call.
  if (c->callee == li && c->state == Call::State::kRinging) return;
  // Naming this line as the one that hung up keeps EndCall from reporting a lost carrier to it.
  EndCall(*c, li, reason);
}

void Bridge::Connect(Call& c) {
  // Set before the sides are told, because SendToPeer discards data until the state is kConnected.
  c.state = Call::State::kConnected;
  c.started = now_;
  Log(SideName(c, c.caller), "connected to " + SideName(c, c.callee) + " at " + std::to_string(config_.connectSpeed));
  for (const int side : {c.caller, c.callee}) {
    if (side < 0) continue;
    HayesOutput out;
    lines_[static_cast<std::size_t>(side)]->hayes.Connected(now_, out);
    Apply(side, out);
  }
}

// Destroys `c`: callers must not touch the call afterwards. `by` is a line index, kByPeer or
// another negative value, logged as "nobody". Sent and received are counted from the caller's
// side.
void Bridge::EndCall(Call& c, int by, std::string_view reason) {
  const bool connected = c.state == Call::State::kConnected;
  std::string what = "call to " + SideName(c, c.callee) + " ended: ";
  what += by >= 0 ? SideName(c, by) : by == kByPeer ? "tcp " + c.peer : std::string("nobody");
  what += " hung up (" + std::string(reason) + ")";
  if (connected) {
    // A call started at 1000 and ended at 13345 lasted 12345 ms, logged as "12.3 s".
    const double seconds = static_cast<double>(now_ - c.started) / 1000.0;
    char tail[160];
    std::snprintf(tail, sizeof tail, "; %llu bytes sent, %llu bytes received, %.1f s",
                  static_cast<unsigned long long>(c.fromCaller), static_cast<unsigned long long>(c.fromCallee),
                  seconds);
    what += tail;
  }
  Log(SideName(c, c.caller), what);

  // Copied because the erase at the end destroys the call while the predicate still needs its id.
  const int id = c.id;
  for (const int side : {c.caller, c.callee}) {
    if (side < 0) continue;
    Line& l = *lines_[static_cast<std::size_t>(side)];
    // Cleared before Apply, so that a hang-up event in the output finds no call and cannot end
    // this one twice.
    l.call = nullptr;
    HayesOutput out;
    // The side that hung up gets no result. The others get one by stage: carrier lost after a
    // connection, an end to the ringing for a called line, NO CARRIER for a caller still waiting.
    if (side != by) {
      if (connected) {
        l.hayes.CarrierLost(out);
      } else if (side == c.callee) {
        l.hayes.RingingStopped();
      } else {
        l.hayes.Failed(ResultCode::kNoCarrier, out);
      }
    }
    Apply(side, out);
    // This applies to both sides, also the one that hung up, unless its program has already closed
    // the line.
    if (connected && !l.hup) ScheduleCarrierDrop(side);
  }
  if (c.sock >= 0) {
    // One attempt without blocking; what the socket does not take now is lost with the close.
    if (!c.sockOut.empty()) (void)::send(c.sock, c.sockOut.data(), c.sockOut.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(c.sock);
  }
  std::erase_if(calls_, [id](const auto& p) { return p->id == id; });
}

// A program that set CLOCAL keeps its terminal. For others the drop waits for Timers; until then
// Busy refuses callers and OnMaster throws away what the program writes.
void Bridge::ScheduleCarrierDrop(int li) {
  Line& l = *lines_[static_cast<std::size_t>(li)];
  if (!l.pty.WatchesCarrier()) {
    Log(l.cfg.name, "carrier lost; the program ignores carrier (CLOCAL set)");
    return;
  }
  l.dropAt = now_ + config_.carrierDropDelay;
}

void Bridge::DropCarrier(int li) {
  Line& l = *lines_[static_cast<std::size_t>(li)];
  // Cleared before Renew, so that a failure is logged once and not tried again on each pass.
  l.dropAt = -1;
  std::string error;
  const std::string old = l.pty.device();
  if (!l.pty.Renew(error)) {
    Log(l.cfg.name, "cannot make a new pseudo-terminal: " + error);
    return;
  }
  l.hup = false;
  HayesOutput out;
  l.hayes.Closed(out);
  Log(l.cfg.name, "carrier dropped (" + old + " closed); the line is now " + l.pty.device());
}

// ---------------------------------------------------------------- timers

Millis Bridge::NextTimer() const {
  // Gives the earliest due time, not a delay, or -1 when nothing is pending. Whatever Timers acts
  // on must be counted here, or poll would sleep past it. With a deadline at 60000, a ring at 6000
  // and a carrier drop at 2500, the result is 2500.
  Millis next = -1;
  auto take = [&next](Millis t) {
    if (next < 0 || t < next) next = t;
  };
  for (const auto& c : calls_) {
    if (c->state != Call::State::kConnected) take(c->deadline);
    if (c->state == Call::State::kRinging && c->callee >= 0) take(c->nextRing);
  }
  for (const auto& l : lines_) {
    if (const auto t = l->hayes.NextTimer()) take(*t);
    if (l->dropAt >= 0) take(l->dropAt);
    if (l->hup && inotify_ < 0) take(l->recheck);
  }
  return next;
}

void Bridge::Timers() {
  // The ids are collected first because EndCall erases from calls_, which would break a loop over
  // it.
  std::vector<int> ids;
  for (const auto& c : calls_) ids.push_back(c->id);
  for (const int id : ids) {
    Call* c = FindCall(id);
    if (c == nullptr || c->state == Call::State::kConnected) continue;
    // Tested before the ring, so a call whose time is up does not ring once more.
    if (now_ >= c->deadline) {
      EndCall(*c, kByNobody, "no answer");
      continue;
    }
    if (c->state == Call::State::kRinging && c->callee >= 0 && now_ >= c->nextRing) {
      // Counted from now_, so a late pass shifts the later rings instead of sending several at
      // once: with an interval of 6000, a ring due at 10000 but sent at 10040 is followed by one
      // at 16040.
      c->nextRing = now_ + config_.ringInterval;
      Line& l = *lines_[static_cast<std::size_t>(c->callee)];
      Log(l.cfg.name, "RING " + std::to_string(++c->rings) + " (from " + SideName(*c, c->caller) + ")");
      HayesOutput out;
      l.hayes.Ring(out);
      Apply(c->callee, out);
    }
  }
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    Line& l = *lines_[i];
    if (const auto t = l.hayes.NextTimer(); t && now_ >= *t) {
      HayesOutput out;
      l.hayes.Tick(now_, out);
      Apply(static_cast<int>(i), out);
    }
    if (l.dropAt >= 0 && now_ >= l.dropAt) DropCarrier(static_cast<int>(i));
    // Stands in for OnInotify when there is no inotify: a slave that is no longer closed has been
    // opened by a program.
    if (l.hup && inotify_ < 0 && now_ >= l.recheck) {
      l.recheck = now_ + kRecheck;
      if (!l.pty.SlaveClosedNow()) {
        l.hup = false;
        l.pty.SetSlaveOpen(true);
        Log(l.cfg.name, "opened");
      }
    }
  }
}

// ---------------------------------------------------------------- events

void Bridge::OnMaster(int li) {
  Line& l = *lines_[static_cast<std::size_t>(li)];
  // The limit keeps one busy line from holding up the others; poll reports the remaining input on
  // the next pass.
  for (int packets = 0; packets < 64; ++packets) {
    std::string data;
    switch (l.pty.Read(data)) {
      case PtyDevice::ReadResult::kNothing:
        return;
      case PtyDevice::ReadResult::kData: {
        if (l.dropAt >= 0) break;  // the call is over; carrier is about to go
        HayesOutput out;
        l.hayes.Input(data, now_, out);
        Apply(li, out);
        break;
      }
      case PtyDevice::ReadResult::kSettings:
        if (l.pty.DtrJustDropped()) {
          Log(l.cfg.name, "DTR dropped");
          HayesOutput out;
          l.hayes.DtrDropped(out);
          Apply(li, out, "DTR dropped");
        }
        break;
      case PtyDevice::ReadResult::kClosed: {
        // Set before Apply, so that EndCall sees the line as closed and schedules no carrier drop
        // for it. It also takes the terminal out of the poll set until a program opens it again.
        l.hup = true;
        l.recheck = now_ + kRecheck;
        l.dropAt = -1;
        Log(l.cfg.name, "closed by its program");
        HayesOutput out;
        l.hayes.Closed(out);
        Apply(li, out, "line closed");
        return;
      }
    }
  }
}

void Bridge::OnInotify() {
  // Aligned because the events are read in place through a cast pointer.
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = ::read(inotify_, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      // Records vary in length: a 16-byte header followed by 16 bytes of name moves `at` on by 32.
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if ((ev->mask & IN_OPEN) == 0) continue;
      for (auto& l : lines_) {
        if (l->pty.watch() != ev->wd) continue;
        if (l->hup && l->pty.SlaveClosedNow()) continue;  // opened and closed again already
        if (l->hup || !l->pty.slaveOpen()) Log(l->cfg.name, "opened");
        l->hup = false;
        l->pty.SetSlaveOpen(true);
      }
    }
  }
}

void Bridge::OnListen(int li) {
  Line& l = *lines_[static_cast<std::size_t>(li)];
  // Takes connections until TcpAccept has no more. The first one makes the line busy, so others
  // waiting behind it are accepted and closed at once.
  for (;;) {
    std::string peer;
    const int fd = TcpAccept(l.listenFd, peer);
    if (fd < 0) return;
    if (Busy(li)) {
      Log(l.cfg.name, "tcp call from " + peer + ": busy, refused");
      ::close(fd);
      continue;
    }
    auto call = std::make_unique<Call>();
    call->id = nextCallId_++;
    call->callee = li;
    call->sock = fd;
    call->peer = peer;
    call->state = Call::State::kRinging;
    call->deadline = now_ + config_.noAnswer;
    call->nextRing = now_;
    l.call = call.get();
    Log(l.cfg.name, "tcp call from " + peer);
    calls_.push_back(std::move(call));
  }
}

void Bridge::OnSocket(Call& c, short revents) {
  if (c.state == Call::State::kConnecting) {
    // A connection attempt reports its end, good or bad, through these events; TcpConnected tells
    // which it was.
    if ((revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return;
    std::string error;
    if (TcpConnected(c.sock, error)) return Connect(c);
    return EndCall(c, kByNobody, "tcp " + c.peer + ": " + error);
  }
  if ((revents & POLLOUT) != 0 && !c.sockOut.empty()) {
    const ssize_t n = ::send(c.sock, c.sockOut.data(), c.sockOut.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A send may take only part of the data; the rest stays in front for the next POLLOUT.
    if (n > 0) c.sockOut.erase(0, static_cast<std::size_t>(n));
  }
  if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
  char buf[16384];
  const ssize_t n = ::recv(c.sock, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // Zero bytes means the peer closed its end. The call is gone after EndCall, hence the return.
  if (n <= 0) return EndCall(c, kByPeer, "connection closed");
  // Reading while the line still rings lets a caller's disconnect be noticed, but bytes that come
  // this early are dropped.
  if (c.state != Call::State::kConnected) return;  // nobody has answered yet
  const int li = c.caller >= 0 ? c.caller : c.callee;
  Line& l = *lines_[static_cast<std::size_t>(li)];
  if (!l.hayes.online()) return;  // held in command mode
  l.pty.Queue(std::string_view(buf, static_cast<std::size_t>(n)));
  (c.caller < 0 ? c.fromCaller : c.fromCallee) += static_cast<std::uint64_t>(n);
}

// ------------------------------------------------------------- the loop

void Bridge::Run(int stopFd) {
  // Returns when stopFd has an event or poll fails for a reason other than a signal. Each pass
  // runs the timers, flushes the terminals, builds the poll set anew and then serves what is
  // ready.
  enum class Kind { kStop, kInotify, kMaster, kListen, kSocket };
  struct Tag {
    Kind kind;
    int index;  // line index or call id
  };
  std::vector<pollfd> fds;
  std::vector<Tag> tags;
  for (;;) {
    now_ = Now();
    Timers();
    for (auto& l : lines_)
      if (l->pty.queued() > 0 && !l->pty.Flush()) l->pty.SetSlaveOpen(false);

    fds.clear();
    tags.clear();
    // fds and tags grow together, so an index means the same entry in both. stopFd is added first,
    // and the check of fds[0] relies on that.
    auto add = [&](int fd, short events, Kind kind, int index) {
      fds.push_back({fd, events, 0});
      tags.push_back({kind, index});
    };
    add(stopFd, POLLIN, Kind::kStop, 0);
    if (inotify_ >= 0) add(inotify_, POLLIN, Kind::kInotify, 0);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      Line& l = *lines_[i];
      if (l.listenFd >= 0) add(l.listenFd, POLLIN, Kind::kListen, static_cast<int>(i));
      if (l.hup) continue;  // a closed slave would report POLLHUP without end
      short events = l.pty.queued() > 0 ? POLLOUT : 0;
      // Read the line unless the other side of its call is not keeping up.
      std::size_t waiting = 0;
      if (l.call != nullptr) {
        const int other = l.call->caller == static_cast<int>(i) ? l.call->callee : l.call->caller;
        waiting = other >= 0 ? lines_[static_cast<std::size_t>(other)]->pty.queued() : l.call->sockOut.size();
      }
      // With 70000 bytes waiting on the far side, above the limit of 65536, this line is not read,
      // and its program is held back once the terminal's own buffer is full.
      if (waiting < kBackPressure) events |= POLLIN;
      add(l.pty.fd(), events, Kind::kMaster, static_cast<int>(i));
    }
    for (const auto& c : calls_) {
      if (c->sock < 0) continue;
      short events = 0;
      // While connecting, POLLOUT marks the end of the attempt. Afterwards it is asked for only
      // with data waiting, since an idle socket is nearly always writable and poll would never
      // sleep.
      if (c->state == Call::State::kConnecting || !c->sockOut.empty()) events |= POLLOUT;
      const int li = c->caller >= 0 ? c->caller : c->callee;
      if (c->state != Call::State::kConnecting && lines_[static_cast<std::size_t>(li)]->pty.queued() < kBackPressure)
        events |= POLLIN;
      add(c->sock, events, Kind::kSocket, c->id);
    }

    const Millis next = NextTimer();
    int timeout = -1;
    // Uses a fresh Now() because the work above took time. A time already past gives 0; one 90000
    // ms ahead gives 60000, and the next pass works out the remainder.
    if (next >= 0) timeout = static_cast<int>(std::clamp<Millis>(next - Now(), 0, 60000));
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      Log("bridge", std::string("poll: ") + std::strerror(errno));
      return;
    }
    // After a timeout or a signal the revents hold nothing to serve; starting over runs the timers
    // that came due.
    if (ready <= 0) continue;
    now_ = Now();
    if (fds[0].revents != 0) return;
    // The opens first, so that a program's first bytes find its line open.
    for (std::size_t i = 1; i < fds.size(); ++i)
      if (tags[i].kind == Kind::kInotify && fds[i].revents != 0) OnInotify();
    for (std::size_t i = 1; i < fds.size(); ++i) {
      const short rev = fds[i].revents;
      if (rev == 0) continue;
      switch (tags[i].kind) {
        case Kind::kStop:
        case Kind::kInotify:
          break;
        case Kind::kMaster: {
          Line& l = *lines_[static_cast<std::size_t>(tags[i].index)];
          if (l.hup || l.pty.fd() != fds[i].fd) break;  // renewed meanwhile
          if ((rev & POLLOUT) != 0 && !l.pty.Flush()) l.pty.SetSlaveOpen(false);
          if ((rev & (POLLIN | POLLHUP | POLLERR)) != 0) OnMaster(tags[i].index);
          break;
        }
        case Kind::kListen:
          OnListen(tags[i].index);
          break;
        case Kind::kSocket:
          // An earlier event of the same poll may have ended this call, in which case its id is no
          // longer found.
          if (Call* c = FindCall(tags[i].index)) OnSocket(*c, rev);
          break;
      }
    }
  }
}

}  // namespace modembridge
