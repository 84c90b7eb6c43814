/*
 * Connects the binkp session machine to the board's outbound mail, passwords and logs.
 * BinkpMailSession builds the settings and a BoardSide, and the machine calls the BoardSide back:
 * first one of the two address checks, which collects in mailTo_ the addresses that may get mail,
 * then Batch(0), which settles mailAllowed_ for the whole session, then the file callbacks.
 * Received request files wait in requests_ until the next Batch has them answered. The wrap-up
 * follows only when the login was completed.
 */
#include "mailer/binkp_mail.h"

#include <sys/statvfs.h>

#include <chrono>
#include <memory>
#include <optional>

#include "fido/address.h"
#include "fido/side_files.h"
#include "fido/tables.h"
#include "mailer/emsi_data.h"
#include "mailer/emsi_handshake.h"
#include "mailer/emsi_packet.h"
#include "mailer/file_requests.h"
#include "mailer/session_mail.h"
#include "mailer/transfer_log.h"
#include "mailer/wrap_up.h"
#include "suite/files.h"
#include "suite/foreign_name.h"
#include "suite/logs.h"
#include "suite/private_inbox.h"
#include "suite/serial_words.h"
#include "suite/text.h"

namespace mailer {
namespace {

// Room left on the disk beside a file that is offered.
constexpr std::int64_t kKeepFree = 1 << 20;

// Setting the system time does not move the steady clock, so time-outs and rates stay right. Only
// the difference between two readings has a meaning.
std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "2:5020/100@fidonet" becomes "2:5020/100". Without an '@' find gives npos and substr keeps the
// whole text.
std::string BareAddress(std::string_view a) { return std::string(a.substr(0, a.find('@'))); }

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

binkp::Identity OwnIdentity(Mailer& m) {
  binkp::Identity me;
  const std::string all = OwnEmsiAddressList(m.rt, m.fido.tables);
  std::string_view list = all;
  while (!list.empty()) {
    // A blank at position 0 is a leading or doubled one and adds no address. The views point into
    // all, which therefore has to outlive the loop.
    const std::size_t blank = list.find(' ');
    if (blank != 0) me.addresses.push_back(BareAddress(list.substr(0, blank)));
    list = blank == std::string_view::npos ? std::string_view{} : list.substr(blank + 1);
  }
  const EmsiIdentity id = ReadEmsiIdentity(m.rt);
  me.system = id.systemName;
  me.sysop = id.sysopName;
  me.location = id.city;
  me.phone = id.phone;
  me.flags = id.flags;
  me.mailer = m.rt.ProgramWord + "/" + m.rt.ProgramVersion;
  return me;
}

// called_ may be null on the answering side: it is used only after a test for the calling role, or
// in CheckAnswerer, which the machine calls only in that role.
class BoardSide final : public binkp::Delegate {
 public:
  BoardSide(Mailer& m, binkp::Role role, const CallPartner* called) : m_(m), role_(role), called_(called) {}

  void Status(std::string_view line) override {
    suite::ShowAndLog(m_.rt, suite::TimeOfDayText(m_.rt) + "       " + std::string(line), suite::kSessionLogFile);
  }

  Verdict CheckCaller(const binkp::Remote& r) override {
    Verdict v;
    const fido::Tables& t = m_.fido.tables;
    // addresses[0] exists, because the machine refuses a partner without addresses before it asks
    // for this check.
    m_.rt.NetworkNumber = fido::NetworkForZone(m_.rt, t, fido::FidoAddress::Parse(r.addresses[0]).zone);
    // The first pass finds the one password that the listed addresses share. With A listed under
    // X, B unlisted and C under X, the result is X, and the second pass puts A and C into mailTo_
    // but not B. Had C another password, the caller would be refused, as its single password
    // cannot prove both.
    for (const std::string& a : r.addresses) {
      if (fido::IsOwnAddress(t, a)) return {true, "Address " + a + " is one of ours", ""};
      const std::string listed = ListedSessionPassword(t, a);
      if (listed.empty()) continue;
      if (v.password.empty()) v.password = listed;
      else if (listed != v.password) return {true, "Addresses with different passwords", ""};
    }
    // Mail for the addresses that this password proves.
    for (const std::string& a : r.addresses)
      if (!v.password.empty() && ListedSessionPassword(t, a) == v.password) mailTo_.push_back(a);
    // An empty password means that no presented address has one listed: the machine then compares
    // nothing and the session stays unsecured.
    return v;
  }

  std::string CheckAnswerer(const binkp::Remote& r) override {
    const fido::Tables& t = m_.fido.tables;
    bool presented = false;
    for (const std::string& a : r.addresses) {
      if (fido::IsOwnAddress(t, a)) return "Address " + a + " is one of ours";
      presented = presented || a == called_->address;
    }
    // The addresses are compared as exact text, after the machine has cut the domains off the
    // presented ones. A reason returned here ends the session before our password is sent.
    if (!presented) return "The called address " + called_->address + " was not presented";
    mailTo_.push_back(called_->address);
    // Other addresses of the partner get their mail in the same call only if they are listed under
    // the very password used for it. Without a session password only the called address is served.
    if (!called_->SessionPassword.empty())
      for (const std::string& a : r.addresses)
        if (a != called_->address && ListedSessionPassword(t, a) == called_->SessionPassword) mailTo_.push_back(a);
    return {};
  }

  std::vector<binkp::OutFile> Batch(int n, const binkp::Remote& r) override {
    suite::Runtime& rt = m_.rt;
    if (n == 0) {
      Record(r);
      // An answering side sends only to a partner that proved its password.
      mailAllowed_ = role_ == binkp::Role::kCaller ? (called_->SessionPassword.empty() || r.secure) : r.secure;
      if (role_ == binkp::Role::kCaller && !r.secure && !called_->SessionPassword.empty())
        Status("binkp partner did not confirm our password: no mail sent");
      if (!mailAllowed_) {
        // No batch list stays on disk after a session that may not send. Returning no files still
        // makes a batch: the machine sends its M_EOB and goes on receiving.
        if (suite::Status s = suite::DeleteIfExists(rt, BatchListName(rt, m_.fido)); !s) Status(s.message());
        return {};
      }
      PrepareSessionMail(rt, m_.fido, Joined(mailTo_), "EMSI");
    } else if (mailAllowed_) {
      // The requests received so far have to be in our own request file before the processing
      // runs.
      TakeRequests();
      ProcessFileRequests(m_);
    }
    std::vector<binkp::OutFile> files;
    if (!mailAllowed_) return files;
    const suite::Result<std::string> text = suite::ReadWholeText(rt, BatchListName(rt, m_.fido));
    const std::vector<std::string> lines = text.ok() ? suite::TextLines(*text) : std::vector<std::string>{};
    // The whole list is read again for each batch, and offered_ counts the lines already handed
    // out: after 3 lines in the first batch, a list of 5 gives the last two. This relies on new
    // lines being added at the end.
    for (std::size_t i = offered_; i < lines.size(); ++i) {
      const std::string& path = lines[i];
      if (path.empty()) continue;
      const std::size_t slash = path.find_last_of("\\/");
      files.push_back({slash == std::string::npos ? path : path.substr(slash + 1), rt.host.Resolve(path), path});
    }
    offered_ = lines.size();
    return files;
  }

  // A null return with why filled in makes the machine show the reason and send M_SKIP; the
  // session goes on. The file is created under the bare name, not under the name as sent.
  std::unique_ptr<suite::DiskFile> StartReceiving(const binkp::FileArgs& f, std::string& why) override {
    const std::optional<std::string> bare = suite::BareForeignName(f.name);
    if (!bare) {
      why = "not a safe file name";
      return nullptr;
    }
    // What steers our outbound never comes from another system; a request
    // is answered and deleted.
    if (fido::RefusedFromOtherSystems(*bare)) {
      why = "the name of a side file of the outbound";
      return nullptr;
    }
    // Made at the first file that gets this far, so a session that receives nothing makes no
    // directory. If making it fails, inbox_ stays set and later files are refused for the same
    // reason.
    if (!inbox_) {
      const suite::HostPath target = m_.rt.host.Resolve(m_.fido.config.OutboundDir);
      inbox_ = std::make_unique<suite::PrivateInbox>(target, ".binkp" + std::to_string(m_.rt.ChannelNumber) + "-");
      target_ = target;
    }
    if (!inbox_->made()) {
      why = "no private directory: " + suite::HostErrorText(inbox_->error());
      return nullptr;
    }
    struct statvfs fs {};
    // f_bavail counts units of f_frsize. With 1000 units of 4096 bytes there are 4096000 bytes;
    // less the 1048576 to keep free, a file may have up to 3047424. With less than that reserve
    // free, even an empty file is refused. If statvfs fails, the check is left out.
    if (::statvfs(inbox_->root().c_str(), &fs) == 0 &&
        f.size > static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize) - kKeepFree) {
      why = "no room for " + std::to_string(f.size) + " bytes";
      return nullptr;
    }
    // Remembered for Abandoned. One path is enough, since the machine receives one file at a time.
    current_ = inbox_->in() / *bare;
    auto opened = m_.rt.host.disk().Open(current_, {.write = true, .create = true, .truncate = true});
    if (!opened.ok()) {
      why = opened.status().message();
      return nullptr;
    }
    return std::move(*opened);
  }

  // The machine has synced and closed the file by now. The result picks its answer: true sends
  // M_GOT, after which the partner may drop its copy; false sends M_SKIP.
  bool Received(const binkp::FileArgs& f, std::int64_t cps) override {
    bool kept = false;
    for (const suite::UnpackedMember& member : inbox_->TakeFiles([](const std::string&, std::int64_t) { return true; })) {
      using Fate = suite::UnpackedMember::Fate;
      if (member.fate != Fate::kTaken && member.fate != Fate::kRenamed) {
        Status("binkp " + member.member + " not kept" +
               (member.fate == Fate::kFailed ? ": " + suite::HostErrorText(member.error) : std::string()));
        continue;
      }
      kept = true;
      m_.rt.host.disk().SyncDirectory(target_).IgnoreError("the file is in place; the next sync takes the name");
      // The stored name can differ from the one sent, so the log and the request list go by
      // member.name.
      const std::string stored = ReceivedFilePath(m_, member.name);
      Status("binkp received " + std::to_string(f.size) + " bytes: " + stored +
             (member.name != f.name ? " (sent as " + f.name + ")" : ""));
      Log('R', f.size, cps, stored);
      // Only noted here and read when the next batch is made. Upper lets ".req" count as well.
      if (suite::Upper(stored).ends_with(".REQ")) requests_.push_back(stored);
    }
    return kept;
  }

  void Abandoned(const binkp::FileArgs& f) override {
    Status("binkp " + f.name + " did not come whole: not kept");
    // Deleted at once, because the filter given to TakeFiles turns nothing away and the part file
    // could follow the next whole one into the outbound.
    m_.rt.host.disk().Unlink(current_).IgnoreError("the private directory goes at the end of the session");
  }

  // Runs on the partner's M_GOT, not when the last block leaves, so an 'S' line stands for a
  // confirmed file.
  void Sent(const binkp::OutFile& f, std::int64_t bytes, std::int64_t cps) override {
    Status("binkp sent " + std::to_string(bytes) + " bytes: " + f.shown);
    Log('S', bytes, cps, f.shown);
  }

 private:
  // Requests come under names of the partner's choosing (binkd makes up a
  // fresh one for each): in a binkp session every request is for us, so
  // their lines go into the request file of our main address, which the
  // file request processing answers and deletes.
  void TakeRequests() {
    suite::Runtime& rt = m_.rt;
    if (requests_.empty() || m_.fido.tables.AliasTable.empty()) return;
    const fido::AliasEntry& own = m_.fido.tables.AliasTable.front();
    const std::string ours = m_.fido.config.OutboundDir + "\\" + fido::RequestFileName(own.net, own.node);
    for (const std::string& request : requests_) {
      // This request already has the name it needs; appending it to itself and then deleting it
      // would lose it.
      if (suite::Upper(request) == suite::Upper(ours)) continue;
      const suite::Result<std::string> text = suite::ReadWholeText(rt, request);
      if (!text.ok()) continue;
      std::string lines = *text;
      // Ends an unfinished last line, or the first line of the next request would run on into it.
      if (!lines.empty() && lines.back() != '\n') lines += "\r\n";
      if (const suite::Status st = suite::AppendEntry(rt, ours, suite::ToBytes(lines), true); !st) {
        Status("*** File request not taken: " + st.message());
        continue;
      }
      // Deleted only after its lines are stored. When the append fails the file stays, but
      // requests_ is cleared below, so this session does not try it again.
      if (const suite::Status st = suite::DeleteIfExists(rt, request); !st) Status(st.message());
    }
    requests_.clear();
  }

  void Log(char code, std::int64_t bytes, std::int64_t cps, const std::string& path) {
    TransferLogLine line;
    line.code = code;
    line.bytes = bytes;
    line.cps = cps;
    line.path = path;
    const std::string text = TransferLogLineText(line) + "\r\n";
    if (const suite::Status st = suite::AppendEntry(m_.rt, m_.DszLogPath, suite::ToBytes(text), true); !st) {
      Status("*** Transfer log not written: " + st.message());
      m_.rt.workLeft = true;
    }
  }

  // The session in the statistics, the callers list and the network log.
  void Record(const binkp::Remote& r) {
    suite::Runtime& rt = m_.rt;
    const std::string list = Joined(r.addresses);
    ShowRemoteAndCount(m_, list, "", role_ == binkp::Role::kAnswerer ? "Answering " : "", "BINKP");
    const auto line = [&](std::string_view name, std::string_view value) {
      suite::NetworkLog(rt, "  " + suite::PadRight(std::string(name) + ":", 15) + std::string(value));
    };
    line("Addresses", list);
    line("Name", r.system);
    line("Mailer", r.version);
    // The log tells that a password was given and in which way, but not its text.
    line("Password", r.passwordGiven ? (r.cram ? "******** (CRAM-MD5)" : "********") : "");
    line("Secure", r.secure ? "Yes" : "No");
    line("SysOp", r.sysop);
    line("Location", r.location);
    line("Phone", r.phone);
    line("Flags", r.flags);
  }

  Mailer& m_;
  binkp::Role role_;
  const CallPartner* called_;
  std::vector<std::string> mailTo_;
  bool mailAllowed_ = false;  // the partner may get mail and requested files
  std::size_t offered_ = 0;
  std::vector<std::string> requests_;  // request files received, by their board paths
  std::unique_ptr<suite::PrivateInbox> inbox_;
  suite::HostPath target_, current_;
};

}  // namespace

std::string ReceivedFilePath(const Mailer& m, std::string_view name) {
  return m.fido.config.OutboundDir + "\\" + std::string(name);
}

// In the calling role called must not be null. The machine holds side and settings by reference;
// as locals they live long enough, because RunSession returns only when the session is over.
std::string BinkpMailSession(Mailer& m, binkp::Link& link, binkp::Role role, const CallPartner* called) {
  suite::Runtime& rt = m.rt;
  BoardSide side(m, role, called);
  binkp::Settings settings;
  settings.role = role;
  settings.own = OwnIdentity(m);
  if (called != nullptr) settings.password = called->SessionPassword;
  settings.nowMs = SteadyMs;
  settings.disk = &rt.host.disk();
  const binkp::Outcome out = binkp::RunSession(link, side, settings);
  const std::string who = out.remote.addresses.empty() ? std::string("?") : out.remote.addresses[0];
  if (out.result != suite::kSuccess)
    suite::NetworkLog(rt, "binkp session with " + who + " ended: " + out.result +
                              (out.detail.empty() ? "" : " (" + out.detail + ")"));
  // A session that broke off after the login is wrapped up too, since files may already have gone
  // or come.
  if (out.handshake) WrapUp(m);
  return out.result;
}

}  // namespace mailer
