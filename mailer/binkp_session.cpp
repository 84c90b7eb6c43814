/*
 * Runs one binkp session from greeting to end in a single loop: Pump reads what came and hands
 * each frame to Handle, then Step sends at most one block, so both directions move together.
 * Before the login only Pump works; Login or Ok then calls StartTransfers, which opens the first
 * batch. A file to send goes from queue_ to tx_ while its blocks leave, then to waiting_ until the
 * partner answers; a file coming in is held in rx_. Once done_ is set, Send writes nothing and
 * out_ holds the result.
 */
#include "mailer/binkp_session.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <set>
#include <tuple>

#include "mailer/binkp_auth.h"
#include "suite/serial_words.h"

namespace mailer::binkp {
namespace {

constexpr std::string_view kRefused = "Refused";
constexpr std::string_view kRemoteError = "Remote Error";
constexpr std::string_view kRemoteBusy = "Remote Busy";
constexpr std::string_view kBadFrame = "Bad Frame";

// Runs of blanks, and blanks at either end, give no empty words.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ' ') ++at;
    if (at > start) words.emplace_back(text.substr(start, at - start));
  }
  return words;
}

// "binkp/1.1" or later among the words of a VER line.
bool SpeaksBinkp11(std::string_view version) {
  // "binkp/1.0" and "binkp/1" give false (a missing minor number counts as 0), "binkp/1.1" and
  // "binkp/2" give true. The numbers are compared as integers, so "1.10" is later than "1.1".
  for (const std::string& w : Words(version)) {
    if (!w.starts_with("binkp/")) continue;
    int major = 0, minor = 0;
    if (std::sscanf(w.c_str() + 6, "%d.%d", &major, &minor) >= 1) return major > 1 || (major == 1 && minor >= 1);
  }
  return false;
}

// 500000 bytes in 2000 ms give 250000. A transfer too short for the clock counts as one second,
// which also avoids a division by zero.
std::int64_t PerSecond(std::int64_t bytes, std::int64_t ms) { return ms <= 0 ? bytes : bytes * 1000 / ms; }

class Machine {
 public:
  // block_ has room for a frame header and a full block, so a data frame leaves in one write.
  Machine(Link& link, Delegate& d, const Settings& s) : link_(link), d_(d), s_(s), block_(kHeaderSize + s.blockSize) {}

  Outcome Run() {
    start_ = Now();
    Greet();
    while (!done_) {
      // With something to send the read does not wait. Otherwise it waits up to a second, so the
      // time-outs below are still checked about once a second on a silent line.
      Pump(WantsToSend() ? 0 : 1000);
      if (done_) break;
      if (reader_.bad()) {
        Fail(kBadFrame, "a command frame without a command");
        break;
      }
      if (!out_.handshake) {
        // Measured from the start and not from the last frame, so a partner that keeps talking
        // without logging in still runs out of time.
        if (Now() - start_ > s_.handshakeSeconds * 1000LL) Fail(suite::kTimeOut, "no login within the time-out");
        continue;
      }
      Step();
      // Checked after Step, because a block just sent counts as progress.
      if (!done_ && Now() - lastProgress_ > s_.idleSeconds * 1000LL) Fail(suite::kTimeOut, "the partner stalled");
    }
    // However the session ended, the delegate hears of a half-received file and can remove it.
    if (rx_) Abandon();
    out_.remote = remote_;
    return out_;
  }

 private:
  // at is the offset of the next byte to read; args is what M_FILE announced and what the
  // partner's answers are matched with.
  struct Sending {
    OutFile file;
    std::unique_ptr<suite::DiskFile> disk;
    FileArgs args;
    std::int64_t at = 0;
    std::int64_t startMs = 0;
  };
  // got is both the count of bytes received and the offset of the next write.
  struct Receiving {
    FileArgs args;
    std::unique_ptr<suite::DiskFile> disk;
    std::int64_t got = 0;
    std::int64_t startMs = 0;
  };
  using Key = std::tuple<std::string, std::int64_t, std::int64_t>;

  std::int64_t Now() const { return s_.nowMs(); }

  // False when the session is over or the write failed; Lost has then already set the result, and
  // a caller with more to do must stop.
  bool Send(Command c, std::string_view args) {
    if (done_) return false;
    if (!link_.Write(CommandFrame(c, args))) {
      Lost();
      return false;
    }
    return true;
  }

  void Finish(std::string_view result) {
    done_ = true;
    out_.result = std::string(result);
    d_.Status("binkp session complete");
  }

  void Lost() {
    // The first result stands; a later failure must not replace it.
    if (done_) return;
    done_ = true;
    out_.result = suite::kCarrierLost;
    out_.detail = "the connection was closed";
    d_.Status("binkp connection lost");
  }

  // Ends the session with an M_ERR to the partner.
  void Fail(std::string_view result, std::string_view reason) {
    if (done_) return;
    (void)link_.Write(CommandFrame(Command::kErr, reason));
    done_ = true;
    out_.result = std::string(result);
    out_.detail = std::string(reason);
    d_.Status("binkp session ended: " + std::string(reason));
  }

  void Greet() {
    const Identity& me = s_.own;
    const std::pair<std::string_view, const std::string*> lines[] = {
        {"SYS ", &me.system}, {"ZYZ ", &me.sysop}, {"LOC ", &me.location}, {"PHN ", &me.phone}, {"NDL ", &me.flags}};
    for (const auto& [key, value] : lines)
      if (!value->empty()) Send(Command::kNul, std::string(key) + *value);
    Send(Command::kNul, "VER " + me.mailer + " binkp/1.1");
    if (s_.role == Role::kAnswerer) {
      // Goes out before our M_ADR, because the caller answers the addresses with its password at
      // once and could not use a later challenge. challenge_ is kept to check that answer.
      challenge_ = MakeChallenge();
      Send(Command::kNul, "OPT " + std::string(kCramPrefix) + challenge_);
    }
    std::string list;
    for (const std::string& a : me.addresses) list += (list.empty() ? "" : " ") + a;
    Send(Command::kAdr, list);
  }

  void Pump(int waitMs) {
    const suite::ByteSpan room = reader_.Room();
    const std::ptrdiff_t n = link_.Read(room, waitMs);
    // If the last M_GOT and M_EOB arrive just ahead of the close, handling them here makes
    // BatchOver true and the session a success. Without this loop it would end as a lost
    // connection, with that file unconfirmed.
    if (n < 0) {
      // What came before the close still counts.
      while (!done_ && !reader_.bad())
        if (auto f = reader_.Next()) Handle(*f);
        else break;
      if (done_) return;
      // A partner that closes once both sides are through with the batch
      // has ended the session.
      if (out_.handshake && BatchOver()) {
        Finish(suite::kSuccess);
        return;
      }
      Lost();
      return;
    }
    reader_.Filled(static_cast<std::size_t>(n));
    while (!done_)
      if (auto f = reader_.Next()) Handle(*f);
      else break;
  }

  void Handle(const Frame& f) {
    if (!f.command) {
      Data(f.data);
      return;
    }
    // M_NUL lines do not count as progress, so a partner cannot hold an idle session open with
    // them.
    if (f.id != static_cast<std::uint8_t>(Command::kNul)) lastProgress_ = Now();
    switch (static_cast<Command>(f.id)) {
      case Command::kNul: Nul(f.args); break;
      case Command::kAdr: Adr(f.args); break;
      case Command::kPwd: Pwd(f.args); break;
      case Command::kOk: Ok(f.args); break;
      case Command::kFile: File(f.args); break;
      case Command::kEob: Eob(); break;
      case Command::kGot: Got(f.args, true); break;
      case Command::kSkip: Got(f.args, false); break;
      case Command::kGet: Get(f.args); break;
      case Command::kErr:
        // M_ERR and M_BSY end the session from the partner's side, so done_ is set here and not
        // through Fail, which would send an M_ERR back.
        done_ = true;
        out_.result = kRemoteError;
        out_.detail = f.args;
        d_.Status("binkp partner reports an error: " + f.args);
        break;
      case Command::kBsy:
        done_ = true;
        out_.result = kRemoteBusy;
        out_.detail = f.args;
        d_.Status("binkp partner is busy: " + f.args);
        break;
      default:
        d_.Status("binkp unknown command " + std::to_string(f.id) + " ignored");
        break;
    }
  }

  void Nul(const std::string& text) {
    // "SYS My Board" gives the key "SYS" and the value "My Board". Without a blank, find returns
    // npos, min turns it into the length, and the whole text is the key with an empty value.
    const std::string key = text.substr(0, std::min<std::size_t>(text.find(' '), text.size()));
    const std::string value = text.size() > key.size() ? text.substr(key.size() + 1) : std::string();
    if (key == "SYS") remote_.system = value;
    else if (key == "ZYZ") remote_.sysop = value;
    else if (key == "LOC") remote_.location = value;
    else if (key == "PHN") remote_.phone = value;
    else if (key == "NDL") remote_.flags = value;
    else if (key == "VER") {
      remote_.version = value;
      remote_.binkp11 = SpeaksBinkp11(value);
    } else if (key == "OPT" && s_.role == Role::kCaller && !out_.handshake) {
      // The challenge is of use only if it comes before the partner's M_ADR, on which Adr sends
      // the password.
      if (auto offered = OfferedChallenge(value)) remoteChallenge_ = *offered;
    }
    if (key != "TRF" && key != "FREQ") d_.Status("binkp partner: " + text);
  }

  void Adr(const std::string& text) {
    // Only the first M_ADR counts, so the addresses cannot change after they were checked.
    if (gotAdr_) return;
    gotAdr_ = true;
    for (const std::string& w : Words(text)) remote_.addresses.push_back(w.substr(0, w.find('@')));
    // The delegate's checks and the callers of RunSession may read the first address, so an empty
    // list must not get past this point.
    if (remote_.addresses.empty()) {
      Fail(kRefused, "No addresses");
      return;
    }
    if (s_.role == Role::kAnswerer) {
      const Delegate::Verdict v = d_.CheckCaller(remote_);
      if (v.refused) {
        Fail(kRefused, v.reason);
        return;
      }
      expected_ = v.password;
      // The password may come before the addresses; whichever of the two arrives second starts the
      // login.
      if (gotPwd_) Login();
      return;
    }
    // Checked before M_PWD is sent, so a system that did not present the called address does not
    // get the password.
    if (const std::string why = d_.CheckAnswerer(remote_); !why.empty()) {
      Fail(kRefused, why);
      return;
    }
    // Once a challenge was offered the password never goes as it is.
    std::string pwd = "-";
    if (!s_.password.empty()) {
      remote_.cram = !remoteChallenge_.empty();
      pwd = remote_.cram ? CramResponse(s_.password, remoteChallenge_) : s_.password;
    }
    remote_.passwordGiven = !s_.password.empty();
    Send(Command::kPwd, pwd);
  }

  void Pwd(const std::string& text) {
    if (s_.role != Role::kAnswerer || gotPwd_) return;
    gotPwd_ = true;
    given_ = text;
    if (gotAdr_) Login();
  }

  // Answering side: the addresses and the password are both here.
  void Login() {
    // A lone "-" is what a caller sends when it has no password.
    remote_.passwordGiven = given_ != "-" && !given_.empty();
    remote_.cram = given_.starts_with(kCramPrefix);
    // With nothing expected, whatever was given goes unchecked and secure stays false. The session
    // continues, and the delegate decides by that flag what may be sent.
    if (!expected_.empty()) {
      if (!PasswordMatches(given_, expected_, challenge_)) {
        Fail(suite::kInvalidPassword, "Incorrect password");
        return;
      }
      remote_.secure = true;
    }
    d_.Status(std::string("binkp password ") +
              (remote_.secure ? (remote_.cram ? "proved by CRAM-MD5" : "accepted") : "not checked: unsecured session"));
    // M_OK has to leave before StartTransfers, whose files the caller expects only after the
    // login.
    if (!Send(Command::kOk, remote_.secure ? "secure" : "non-secure")) return;
    StartTransfers();
  }

  void Ok(const std::string& text) {
    if (s_.role != Role::kCaller || out_.handshake) return;
    // Both halves are needed: we gave a password and the partner says it checked it. "non-secure"
    // does not start with "secure", and an M_OK without text counts as unsecured too.
    remote_.secure = remote_.passwordGiven && text.starts_with("secure");
    d_.Status("binkp login accepted (" + text + ")");
    StartTransfers();
  }

  void StartTransfers() {
    out_.handshake = true;
    lastProgress_ = Now();
    NewBatch();
  }

  void NewBatch() {
    sentEob_ = false;
    // The delegate counts batches from 0, while out_.batches, raised afterwards, is the number of
    // the running batch from 1: the first call is Batch(0), and its files are marked under 1.
    for (OutFile& f : d_.Batch(out_.batches, remote_)) queue_.push_back(std::move(f));
    ++out_.batches;
  }

  // Matches by name and size and does not compare the time. The pointer leads into tx_ or waiting_
  // and holds only until either changes.
  Sending* FindSending(const FileArgs& a) {
    if (tx_ && tx_->args.name == a.name && tx_->args.size == a.size) return &*tx_;
    for (Sending& w : waiting_)
      if (w.args.name == a.name && w.args.size == a.size) return &w;
    return nullptr;
  }
  // Closes the file and drops its entry, so s must not be used afterwards.
  void Forget(Sending* s) {
    if (tx_ && s == &*tx_) {
      tx_.reset();
      return;
    }
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), [&](const Sending& w) { return &w == s; }),
                   waiting_.end());
  }

  void Got(const std::string& text, bool got) {
    const auto a = ParseFileArgs(text, false);
    if (!a) {
      Fail(kBadFrame, "Bad " + std::string(got ? "M_GOT" : "M_SKIP") + " arguments");
      return;
    }
    Sending* s = FindSending(*a);
    if (s == nullptr) {
      d_.Status("binkp partner acknowledged a file not being sent: " + a->name);
      return;
    }
    if (got) {
      // The bytes are the whole size, but the rate counts only what was sent from the offset on:
      // 1000000 bytes resumed at 600000 and confirmed after 4 seconds give 400000 * 1000 / 4000 =
      // 100000.
      d_.Sent(s->file, s->args.size, PerSecond(s->args.size - s->args.offset, Now() - s->startMs));
    } else {
      d_.Status("binkp partner skipped " + s->file.shown + ": kept for the next session");
    }
    // This may be the file still going out, when the partner already has it or does not want it;
    // its remaining blocks are then not sent.
    Forget(s);
  }

  void Get(const std::string& text) {
    const auto a = ParseFileArgs(text, true);
    if (!a) {
      Fail(kBadFrame, "Bad M_GET arguments");
      return;
    }
    Sending* s = FindSending(*a);
    // An offset equal to the size is allowed: SendBlock then finds nothing left and only waits for
    // the answer.
    if (s == nullptr || a->offset < 0 || a->offset > s->args.size) {
      d_.Status("binkp partner asked for a file not being sent: " + a->name);
      return;
    }
    // Taken out before Forget, which destroys the entry s points to. If that entry was tx_, tx_ is
    // empty afterwards and the test further down finds nothing to put back.
    Sending again = std::move(*s);
    Forget(s);
    again.args.offset = again.at = a->offset;
    again.startMs = Now();
    d_.Status("binkp sending " + again.file.shown + " from offset " + std::to_string(a->offset));
    if (!Send(Command::kFile, FileArgsText(again.args, true))) return;
    // Another file was on its way. The new M_FILE breaks it off at the partner, so it returns to
    // the head of the queue and later starts again from its first byte.
    if (tx_) queue_.push_front(std::move(tx_->file));  // not yet begun again
    tx_ = std::move(again);
  }

  void File(const std::string& text) {
    const auto a = ParseFileArgs(text, true);
    if (!a) {
      Fail(kBadFrame, "Bad M_FILE arguments");
      return;
    }
    // A new M_FILE while a file is still short of its size means that the rest of the old one will
    // not come.
    if (rx_) Abandon();
    // The partner's batch: one more than the batches it has ended.
    Moved(eobs_ + 1);
    const Key key{a->name, a->size, a->time};
    // M_GOT without storing anything lets the partner drop its copy. Data that still follows is
    // ignored, since rx_ is empty.
    if (received_.contains(key)) {
      d_.Status("binkp " + a->name + " already received in this session: skipped");
      Send(Command::kGot, FileArgsText(*a, false));
      return;
    }
    if (a->offset == -1) {
      // The partner waits to be told where to start.
      FileArgs from = *a;
      // We ask for the file from its start, and the partner answers with a fresh M_FILE at offset
      // 0, which takes the normal way below.
      from.offset = 0;
      Send(Command::kGet, FileArgsText(from, true));
      return;
    }
    // No part files are kept between sessions, so there is nothing that a later offset could
    // continue.
    if (a->offset != 0) {
      d_.Status("binkp " + a->name + " offered from offset " + std::to_string(a->offset) + ": skipped");
      Send(Command::kSkip, FileArgsText(*a, false));
      return;
    }
    std::string why;
    std::unique_ptr<suite::DiskFile> disk = d_.StartReceiving(*a, why);
    if (!disk) {
      d_.Status("binkp " + a->name + " skipped: " + why);
      Send(Command::kSkip, FileArgsText(*a, false));
      return;
    }
    rx_ = Receiving{*a, std::move(disk), 0, Now()};
    // An empty file brings no data that could complete it in Data.
    if (a->size == 0) Complete();
  }

  void Data(suite::ByteView data) {
    if (!rx_) return;  // after a skip the rest of a file may still come
    // With a size of 10000 and 8192 bytes received, a frame of 4096 would reach 12288 and ends the
    // session. This also keeps a partner from writing more than the size for which the delegate
    // checked the room.
    if (rx_->got + static_cast<std::int64_t>(data.size()) > rx_->args.size) {
      Fail(kBadFrame, "Data beyond the size of " + rx_->args.name);
      return;
    }
    if (const suite::Status st = rx_->disk->WriteAt(rx_->got, data); !st.ok()) {
      d_.Status("binkp " + rx_->args.name + " cannot be written: " + st.message());
      // Copied first, because Abandon clears rx_ and the M_SKIP still needs the arguments.
      const FileArgs a = rx_->args;
      Abandon();
      Send(Command::kSkip, FileArgsText(a, false));
      return;
    }
    rx_->got += static_cast<std::int64_t>(data.size());
    lastProgress_ = Now();
    if (rx_->got == rx_->args.size) Complete();
  }

  // The order matters: the data is synced, the file closed, and the delegate puts it in its place
  // before M_GOT goes out, because the partner may delete its own copy on M_GOT. If the sync or
  // the delegate fails, M_SKIP goes out instead.
  void Complete() {
    Receiving r = std::move(*rx_);
    rx_.reset();
    const suite::Status st = r.disk->Sync();
    r.disk.reset();
    const bool kept = st.ok() && d_.Received(r.args, PerSecond(r.got, Now() - r.startMs));
    if (!kept) {
      if (!st.ok()) d_.Status("binkp " + r.args.name + " cannot be synced: " + st.message());
      Send(Command::kSkip, FileArgsText(r.args, false));
      return;
    }
    // Only files that were kept are remembered, so one that failed can be offered again in this
    // session.
    received_.insert(Key{r.args.name, r.args.size, r.args.time});
    Send(Command::kGot, FileArgsText(r.args, false));
  }

  // Callers make sure that rx_ is set.
  void Abandon() {
    d_.Abandoned(rx_->args);
    rx_.reset();
  }

  void Eob() {
    // The partner has ended its batch, so the missing rest of this file will not come.
    if (rx_) Abandon();
    ++eobs_;
  }

  // BatchOver counts as well: Step then has to open the next batch or finish, and should not wait
  // a second for it.
  bool WantsToSend() const {
    return out_.handshake && !done_ && (tx_.has_value() || !queue_.empty() || !sentEob_ || BatchOver());
  }
  // Our batch is the partner's too once it has ended as many; an M_EOB that
  // comes before we are through with ours belongs to the next.
  bool BatchOver() const { return sentEob_ && eobs_ >= out_.batches && !tx_ && waiting_.empty() && !rx_; }
  // Grows the list as needed. Both directions mark the same numbers: our files under out_.batches,
  // the partner's under one more than its M_EOB count.
  void Moved(int batch) {
    if (static_cast<int>(moved_.size()) <= batch) moved_.resize(static_cast<std::size_t>(batch) + 1);
    moved_[static_cast<std::size_t>(batch)] = true;
  }
  // A batch beyond the end of the list had no file in either direction.
  bool MovedIn(int batch) const { return batch < static_cast<int>(moved_.size()) && moved_[static_cast<std::size_t>(batch)]; }

  // One step of our side: a block of the file being sent, the next file, or
  // the end of the batch.
  void Step() {
    // Only one block per step, so that Run reads between blocks and an M_SKIP or M_GET takes
    // effect while a long file is going out.
    if (tx_) {
      SendBlock();
      return;
    }
    while (!queue_.empty() && !tx_ && !done_) StartSending();
    // Files that cannot be opened set no tx_, so the loop above passes over them until one starts
    // or the queue is empty.
    if (tx_ || done_) return;
    if (!sentEob_) {
      sentEob_ = Send(Command::kEob, "");
      return;
    }
    if (BatchOver()) {
      // A file in the batch may have been a request whose answer goes into the next one. The
      // session therefore goes on until a batch passes with no file either way: one file in batch
      // 1 leads to batch 2, and if that stays empty the session ends. A partner older than 1.1
      // gets a single batch.
      if (remote_.binkp11 && MovedIn(out_.batches)) {
        NewBatch();
      } else {
        Finish(suite::kSuccess);
      }
    }
  }

  void StartSending() {
    OutFile f = std::move(queue_.front());
    queue_.pop_front();
    auto opened = s_.disk->Open(f.path, suite::OpenOptions{.read = true});
    if (!opened.ok()) {
      d_.Status("binkp cannot send " + f.shown + ": " + opened.status().message());
      return;
    }
    auto info = (*opened)->Info();
    if (!info.ok() || info->kind != suite::FileKind::Regular) {
      d_.Status("binkp cannot send " + f.shown + ": not a file");
      return;
    }
    Sending s;
    s.disk = std::move(*opened);
    // Size and time come from the opened file, so what is announced is what SendBlock reads. The
    // name is copied before f is moved on the next line.
    s.args = FileArgs{f.name, info->size, static_cast<std::int64_t>(info->ModifiedSeconds()), 0};
    s.file = std::move(f);
    s.startMs = Now();
    Moved(out_.batches);
    d_.Status("binkp sending " + s.file.shown + " (" + std::to_string(s.args.size) + " bytes)");
    if (!Send(Command::kFile, FileArgsText(s.args, true))) return;
    tx_ = std::move(s);
  }

  void SendBlock() {
    Sending& s = *tx_;
    // With a block size of 4096, a file of 10000 bytes goes as 4096, 4096 and 1808. An empty file
    // gives 0 and sends no data frame.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(s_.blockSize, s.args.size - s.at));
    if (want > 0) {
      auto n = s.disk->ReadAt(s.at, suite::ByteSpan(block_).subspan(kHeaderSize, want));
      if (!n.ok() || *n != want) {
        // The file changed under us: the partner gets less than announced,
        // which it will not confirm; the session ends.
        Fail(kRefused, "Cannot read " + s.args.name);
        return;
      }
      // The header fills the bytes left free in front of the data just read.
      DataHeader(want, block_.data());
      if (!link_.Write(suite::ByteView(block_).first(kHeaderSize + want))) {
        Lost();
        return;
      }
      s.at += static_cast<std::int64_t>(want);
      lastProgress_ = Now();
    }
    // The file stays open in waiting_, so an M_GET can still restart it. The partner's M_GOT or
    // M_SKIP removes it, and the batch is not over before that.
    if (s.at >= s.args.size) {
      waiting_.push_back(std::move(s));
      tx_.reset();
    }
  }

  Link& link_;
  Delegate& d_;
  // Held by reference, like the link and the delegate: all three must outlive the session.
  const Settings& s_;
  FrameReader reader_;
  suite::Bytes block_;
  Outcome out_;
  Remote remote_;
  bool done_ = false;
  std::int64_t start_ = 0, lastProgress_ = 0;
  // the password exchange
  std::string challenge_, remoteChallenge_, expected_, given_;
  bool gotAdr_ = false, gotPwd_ = false;
  // the transfers
  std::deque<OutFile> queue_;
  std::optional<Sending> tx_;
  std::vector<Sending> waiting_;
  std::optional<Receiving> rx_;
  // Files kept in this session by name, size and time, so that one offered twice is not stored
  // twice.
  std::set<Key> received_;
  bool sentEob_ = false;
  int eobs_ = 0;              // M_EOB frames received in the session
  std::vector<bool> moved_;   // by batch (from 1): a file went or came
};

}  // namespace

// Blocks until the session is over; the result is in the Outcome, with the partner's data as far
// as they came.
Outcome RunSession(Link& link, Delegate& delegate, const Settings& settings) {
  return Machine(link, delegate, settings).Run();
}

}  // namespace mailer::binkp
