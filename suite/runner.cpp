#include "suite/runner.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

#include "suite/board_paths.h"
#include "suite/files.h"
#include "suite/foreign_name.h"
#include "suite/runtime.h"
#include "suite/text.h"

extern char** environ;

namespace fs = std::filesystem;

namespace suite {

std::string CommandText(const Command& cmd) {
  std::string text = cmd.prefix;
  for (std::size_t i = 0; i < cmd.operands.size(); ++i) {
    if (i > 0) text += ' ';
    text += cmd.operands[i];
  }
  if (!cmd.redirect.empty()) text += " > " + cmd.redirect;
  return text;
}

// ------------------------------------------------------------ the table

namespace {
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t from = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > from) words.emplace_back(text.substr(from, i - from));
  }
  return words;
}

struct DefaultEntry {
  const char* prefix;
  ChildKind kind;
  const char* command;  // empty: no host archiver
};

// Unpacking drops every path the archive holds (the archive is unpacked into
// one flat directory) and overwrites without asking; the quiet switches keep
// the names of the archive's members out of the captured text, which is
// searched for error words. Packing moves the file into the archive without
// its path.
constexpr DefaultEntry kDefaults[] = {
    {"PKUNZIP -O", ChildKind::kUnpack, "unzip -o -j -qq"},
    {"ARC EO", ChildKind::kUnpack, "arc eon"},
    {"PKUNPAK -r", ChildKind::kUnpack, "nomarch -U"},
    {"PAK E /WA", ChildKind::kUnpack, "nomarch -U"},
    {"LHA E /M /S", ChildKind::kUnpack, "lha -efiq2"},
    {"ARJ E /Y", ChildKind::kUnpack, "arj e -y"},
    {"ZOO eO", ChildKind::kUnpack, ""},
    {"PKZIP -M", ChildKind::kPack, "zip -m -j -q -nw"},
    {"PAK M", ChildKind::kPack, ""},
    {"ARJ M", ChildKind::kPack, "arj m -e -y"},
    {"LHA M /M", ChildKind::kPack, ""},
    {"ARC M", ChildKind::kPack, "arc m"},
    {"PKPAK -M", ChildKind::kPack, ""},
    {"ZOO aM", ChildKind::kPack, ""},
};
}  // namespace

std::string NormalisedPrefix(std::string_view prefix) {
  std::string out;
  for (const auto& w : Words(prefix)) {
    if (!out.empty()) out += ' ';
    out += Upper(w);
  }
  return out;
}

ArchiverTable ArchiverTable::Defaults() {
  ArchiverTable t;
  for (const auto& d : kDefaults) t.entries_.push_back({NormalisedPrefix(d.prefix), {d.kind, Words(d.command)}});
  return t;
}

void ArchiverTable::Apply(std::string_view configText) {
  // "TIME LIMIT = seconds" sets the archivers' limit instead of a command.
  std::size_t pos = 0;
  while (pos < configText.size()) {
    std::size_t end = configText.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = configText.size();
    const std::string line = Trim(configText.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = NormalisedPrefix(line.substr(0, eq));
    if (key.empty()) continue;
    if (key == "TIME LIMIT") {
      const std::int32_t seconds = Int32Value(line.substr(eq + 1));
      if (seconds > 0) timeLimit_ = seconds;
      continue;
    }
    std::vector<std::string> argv = Words(line.substr(eq + 1));
    if (argv.size() == 1 && argv[0] == "-") argv.clear();
    bool known = false;
    for (auto& [k, entry] : entries_) {
      if (k == key) {
        entry.argv = argv;
        known = true;
      }
    }
    if (!known) entries_.push_back({key, {ChildKind::kProgram, argv}});
  }
}

const HostCommand* ArchiverTable::Find(std::string_view prefix) const {
  const std::string key = NormalisedPrefix(prefix);
  for (const auto& [k, entry] : entries_)
    if (k == key) return &entry;
  return nullptr;
}

ArchiverTable LoadArchiverTable(Runtime& rt) {
  ArchiverTable table = ArchiverTable::Defaults();
  const std::string name = MainFile(rt, "archivers.cfg");
  const HostPath path = rt.host.Resolve(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (auto text = ReadWholeText(rt, name)) table.Apply(*text);
  }
  return table;
}

HostCommand HostCommandFor(Runtime& rt, std::string_view prefix) {
  const ArchiverTable table = LoadArchiverTable(rt);
  if (const HostCommand* entry = table.Find(prefix)) {
    HostCommand cmd = *entry;
    if (cmd.kind != ChildKind::kProgram) cmd.timeLimit = table.timeLimit();
    return cmd;
  }
  HostCommand cmd;
  cmd.argv = Words(prefix);
  if (!cmd.argv.empty()) {
    std::string program = Lower(cmd.argv[0]);
    for (const char* ext : {".exe", ".com", ".cmd"}) {
      if (program.size() > 4 && program.ends_with(ext)) program.resize(program.size() - 4);
    }
    cmd.argv[0] = program;
  }
  return cmd;
}

// ------------------------------------------------------------ running

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string OwnDirectory() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.parent_path().string();
}

std::string FindProgram(const std::string& name, bool ownDirectoryFirst) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  if (ownDirectoryFirst) {
    const std::string own = OwnDirectory();
    if (!own.empty() && IsExecutableFile(own + "/" + name)) return own + "/" + name;
  }
  const char* env = std::getenv("PATH");
  const std::string path = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  std::size_t pos = 0;
  for (;;) {
    const std::size_t colon = path.find(':', pos);
    std::string dir = path.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
    if (dir.empty()) dir = ".";
    if (IsExecutableFile(dir + "/" + name)) return dir + "/" + name;
    if (colon == std::string::npos) break;
    pos = colon + 1;
  }
  return {};
}

namespace {

void WriteAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

// A Landlock ruleset that lets a process write only beneath `dir` (and to
// /dev/null); -1 where the kernel has no Landlock.
int WriteSandbox(const std::string& dir) {
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return -1;
  std::uint64_t writes = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                         LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR |
                         LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                         LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  std::uint64_t fileWrites = LANDLOCK_ACCESS_FS_WRITE_FILE;
  // Rights of later versions, by number (older kernel headers lack their names).
  constexpr std::uint64_t kRefer = 1ULL << 13;     // version 2
  constexpr std::uint64_t kTruncate = 1ULL << 14;  // version 3
  if (abi >= 2) writes |= kRefer;
  if (abi >= 3) {
    writes |= kTruncate;
    fileWrites |= kTruncate;
  }
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = writes;
  const int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) return -1;
  const auto allow = [&](const char* path, std::uint64_t access) {
    const int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = access;
    beneath.parent_fd = fd;
    const long rc = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
    ::close(fd);
    return rc == 0;
  };
  if (!allow(dir.c_str(), writes)) {
    ::close(ruleset);
    return -1;
  }
  allow("/dev/null", fileWrites);
  return ruleset;
}

namespace {

// The descriptor a stream gives the child, opened here when it is a file
// (the caller closes it after the fork); -1 for kInherit. Sets error when a
// file cannot be opened.
int StreamDescriptor(const ChildStream& s, bool output, bool& opened, int& error) {
  opened = false;
  switch (s.kind) {
    case ChildStream::Kind::kInherit:
      return -1;
    case ChildStream::Kind::kDescriptor:
      return s.fd;
    case ChildStream::Kind::kNull:
    case ChildStream::Kind::kFile: {
      const std::string path = s.kind == ChildStream::Kind::kNull ? std::string("/dev/null") : s.file.string();
      const int fd = output ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                            : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) error = errno;
      opened = fd >= 0;
      return fd;
    }
  }
  return -1;
}

// In a detached child: every descriptor above standard error is closed at
// the exec, except those to keep.
void CloseOthersAtExec(const std::vector<int>& keep) {
#ifdef CLOSE_RANGE_CLOEXEC
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
#endif
  {
    const long max = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (max > 0 && max < 65536 ? max : 65536); ++fd) {
      const int flags = ::fcntl(fd, F_GETFD);
      if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
  }
  for (const int fd : keep) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
  }
}

// In the child after the fork: its streams, limits, directory and sandbox,
// then the program. Reports a failed exec on report (an errno) and ends.
[[noreturn]] void BecomeChild(const ChildProgram& child, int in, int out, int err, int report, char** argv,
                              char** envp) {
  if (in >= 0 && in != 0) ::dup2(in, 0);
  if (out >= 0) {
    if (out != 1) ::dup2(out, 1);
    if (out != 2 && !child.error) ::dup2(out, 2);
  }
  if (err >= 0 && err != 2) ::dup2(err, 2);
  if (child.wait == ChildWait::kTimeLimit && child.timeLimit > 0) {
    ::setpgid(0, 0);
    const rlimit cpu{static_cast<rlim_t>(child.timeLimit), static_cast<rlim_t>(child.timeLimit) + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
  }
  const auto fail = [report](int error, int code) {
    (void)!::write(report, &error, sizeof error);
    ::_exit(code);
  };
  if (!child.directory.empty() && ::chdir(child.directory.c_str()) != 0) fail(errno, 127);
  if (child.sandbox >= 0) {
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    if (::syscall(SYS_landlock_restrict_self, child.sandbox, 0) != 0) fail(errno != 0 ? errno : EPERM, 126);
  }
  if (child.wait == ChildWait::kDetached) CloseOthersAtExec(child.keep);
  ::execve(child.program.c_str(), argv, envp);
  const int error = errno;
  if (child.badCommandMessage) WriteAll(1, std::string(kBadCommand) + "\r\n");
  fail(error, 127);
  ::_exit(127);
}

// Waits for a child that runs in its own process group: it is stopped when
// it has used its processor seconds or ten times as many on the clock.
bool WaitWithTimeLimit(pid_t pid, int timeLimit, int& status) {
  bool stopped = false;
  ::setpgid(pid, pid);  // as the child does, whichever runs first
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10LL * timeLimit);
  // Looked at after 1, 2, 4 ... milliseconds, then every 20: a short run is
  // seen ended soon after it ended.
  int pause = 1;
  for (;;) {
    // Seen ended but not yet reaped, so that its group number stays its own.
    siginfo_t info{};
    const int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc < 0 && errno != EINTR) break;
    if (rc == 0 && info.si_pid == pid) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      stopped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    pause = std::min(pause * 2, 20);
  }
  ::kill(-pid, SIGKILL);  // whatever it left running in its group
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)) stopped = true;
  return stopped;
}

}  // namespace

CommandEnd Spawn(const ChildProgram& child) {
  CommandEnd end;
  std::vector<char*> argv;
  for (const auto& a : child.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!child.tmpDir.empty() && std::strncmp(*e, "TMPDIR=", 7) == 0) continue;
    envText.emplace_back(*e);
  }
  if (!child.tmpDir.empty()) envText.push_back("TMPDIR=" + child.tmpDir);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  bool inOpened = false, outOpened = false;
  const int in = StreamDescriptor(child.input, false, inOpened, end.error);
  const int out = end.error == 0 ? StreamDescriptor(child.output, true, outOpened, end.error) : -1;
  bool errOpened = false;
  const int err = end.error == 0 && child.error ? StreamDescriptor(*child.error, true, errOpened, end.error) : -1;
  const auto closeStreams = [&] {
    if (inOpened) ::close(in);
    if (outOpened) ::close(out);
    if (errOpened) ::close(err);
  };
  const int sayTo = out >= 0 ? out : (child.output.kind == ChildStream::Kind::kInherit ? 1 : -1);
  const std::string message = std::string(kBadCommand) + "\r\n";
  int report[2];
  if (end.error != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    if (end.error == 0) end.error = errno;
    if (child.badCommandMessage && sayTo >= 0) WriteAll(sayTo, message);
    closeStreams();
    return end;
  }

  const bool detached = child.wait == ChildWait::kDetached;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    if (detached) {
      // A session of its own, and a grandchild that init takes over, so
      // that nothing of it is left for us to reap.
      ::setsid();
      const pid_t grandchild = ::fork();
      if (grandchild < 0) {
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
      }
      if (grandchild > 0) ::_exit(0);
    }
    BecomeChild(child, in, out, err, report[1], argv.data(), envp.data());
  }
  ::close(report[1]);
  if (pid < 0) {
    end.error = errno;
    ::close(report[0]);
    if (child.badCommandMessage && sayTo >= 0) WriteAll(sayTo, message);
    closeStreams();
    return end;
  }
  closeStreams();

  int status = 0;
  bool stopped = false;
  if (child.wait == ChildWait::kTimeLimit && child.timeLimit > 0) {
    stopped = WaitWithTimeLimit(pid, child.timeLimit, status);
  } else {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // The exec closed the report pipe; a failure before it wrote its errno.
  int error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  end.error = got == static_cast<ssize_t>(sizeof error) ? error : 0;

  if (detached) {
    end.ran = end.error == 0;
    return end;
  }
  if (stopped && sayTo >= 0)
    WriteAll(sayTo, "\r\n" + child.argv[0] + std::string(kStoppedAtTimeLimit) + std::to_string(child.timeLimit) +
                        " seconds exceeded\r\n");
  end.ran = true;
  end.stopped = stopped;
  if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

namespace {

// The archive a packing archiver wrote is put on disk before anything else
// happens (the archiver has already removed the file it moved into it).
void SyncFileAndDirectory(const fs::path& file) {
  for (const fs::path& p : {file, file.parent_path()}) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    (void)::fsync(fd);
    ::close(fd);
  }
}

mode_t FileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// A name for a member whose own name is taken: its stem, "_" and a number,
// and its own extension (a packet stays a ".PKT" and is tossed), free of
// every name in `taken` (upper case).
std::string FreshName(const std::string& bare, const std::set<std::string>& taken) {
  const std::size_t dot = bare.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? bare : bare.substr(0, dot);
  const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : bare.substr(dot);
  for (unsigned n = 1;; ++n) {
    std::string name = stem + "_" + std::to_string(n) + extension;
    if (taken.count(Upper(name)) == 0) return name;
  }
}

}  // namespace

void MoveForeignFiles(const fs::path& from, const fs::path& to, const fs::path& scratch, const MemberFilter& take,
                      const MemberMove& beforeMove, std::vector<UnpackedMember>& members) {
  std::set<std::string> taken;  // upper-case names in `to`
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(to, ec)) taken.insert(Upper(e.path().filename().string()));
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->symlink_status(ec).type() == fs::file_type::regular) files.push_back(it->path());
  }
  const mode_t mode = FileMode();
  int copies = 0;
  for (const auto& file : files) {
    UnpackedMember m;
    m.member = file.filename().string();
    m.found = file.lexically_relative(from).string();
    const std::optional<std::string> bare = BareForeignName(m.member);
    if (!bare) {
      m.fate = UnpackedMember::Fate::kRefused;
      members.push_back(std::move(m));
      continue;
    }
    m.name = *bare;
    if (take && !take(*bare)) {
      m.fate = UnpackedMember::Fate::kDropped;
      members.push_back(std::move(m));
      continue;
    }
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    fs::path source = file;
    if (st.st_nlink > 1) {
      // a link to a file elsewhere: take a copy, never the link
      source = scratch / ("copy" + std::to_string(++copies));
      std::error_code copyError;
      if (!fs::copy_file(file, source, fs::copy_options::none, copyError)) {
        m.fate = UnpackedMember::Fate::kFailed;
        m.error = copyError.value();
        members.push_back(std::move(m));
        continue;
      }
    }
    ::chmod(source.c_str(), mode);
    if (taken.count(Upper(m.name)) != 0) {
      m.name = FreshName(*bare, taken);
      m.fate = UnpackedMember::Fate::kRenamed;
    }
    for (;;) {
      if (beforeMove) beforeMove(*bare, m.name);
      const int error = RenameNoReplace(source, to / m.name);
      if (error == 0) break;
      if (error != EEXIST) {
        m.fate = UnpackedMember::Fate::kFailed;
        m.error = error;
        break;
      }
      // a file of that name came meanwhile
      taken.insert(Upper(m.name));
      m.name = FreshName(*bare, taken);
      m.fate = UnpackedMember::Fate::kRenamed;
    }
    if (m.fate != UnpackedMember::Fate::kFailed) taken.insert(Upper(m.name));
    members.push_back(std::move(m));
  }
}

namespace {

// A command's child: standard input from /dev/null, standard output and
// error on outFd, waited for (within its time limit when it has one).
ChildProgram ArchiverChild(const std::string& program, const HostCommand& host, int outFd) {
  ChildProgram child;
  child.program = program;
  child.argv = host.argv;
  child.output = ChildStream::Descriptor(outFd);
  child.timeLimit = host.timeLimit;
  child.wait = host.timeLimit > 0 ? ChildWait::kTimeLimit : ChildWait::kWait;
  child.badCommandMessage = true;
  return child;
}

// Unpacks into the current directory through a work directory of our own.
CommandEnd RunUnpack(Runtime& rt, const HostCommand& host, const std::string& program, const std::string& archive,
                     int outFd, const MemberFilter& take, const MemberMove& beforeMove) {
  CommandEnd end;
  std::error_code ec;
  const fs::path target = fs::current_path(ec);
  if (ec) {
    WriteAll(outFd, std::string(kBadCommand) + "\r\n");
    return end;
  }
  // Work directories of this line left by a run that broke off go first.
  const std::string workPrefix = ".unpack" + IntStr(rt.ChannelNumber) + "-";
  std::vector<fs::path> stale;
  for (const auto& e : fs::directory_iterator(target, ec)) {
    std::error_code typeError;
    if (e.path().filename().string().starts_with(workPrefix) &&
        e.symlink_status(typeError).type() == fs::file_type::directory)
      stale.push_back(e.path());
  }
  for (const auto& dir : stale) fs::remove_all(dir, ec);
  std::string pattern = (target / (workPrefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    WriteAll(outFd, HostErrorText(errno) + "\r\n");
    return end;
  }
  const fs::path work(pattern);
  const fs::path out = work / "out";
  fs::create_directory(out, ec);
  // The archive is handed over by a fixed name, so that its own name (which
  // came from another system) never reaches the archiver.
  const fs::path link = work / "ARCHIVE.IN";
  fs::create_symlink(fs::absolute(archive, ec), link, ec);

  ChildProgram child = ArchiverChild(program, host, outFd);
  child.argv.push_back("../ARCHIVE.IN");
  child.directory = out.string();
  child.tmpDir = work.string();
  child.sandbox = WriteSandbox(work.string());
  end = Spawn(child);
  if (child.sandbox >= 0) ::close(child.sandbox);

  MoveForeignFiles(out, target, work, take, beforeMove, end.members);
  fs::remove_all(work, ec);
  return end;
}

}  // namespace

CommandEnd RunChild(Runtime& rt, const Command& cmd, const MemberFilter& take, const MemberMove& beforeMove) {
  CommandEnd end;
  const int row = rt.console.Row();
  if (row >= 11) rt.console.MoveTo(row - 1, 1);
  TraceLine(rt, CommandText(cmd));
  // The trace names the command before it starts, held lines or not.
  if (OpenedFile* trace = rt.files.Get(kTraceFile))
    trace->Flush().IgnoreError("the trace only shows what the run did last; the run goes on without it");
  rt.console.Flush();
  std::fflush(nullptr);

  int outFd = 1;
  bool closeOut = false;
  if (!cmd.redirect.empty()) {
    const std::string target = Trim(cmd.redirect);
    const HostPath path = EqualNoCase(target, "NUL") ? HostPath("/dev/null") : rt.host.Resolve(target);
    outFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outFd < 0) {
      // As the command processor did: a command whose output file cannot be
      // made is not run (what it printed could not be judged).
      rt.console.MoveTo(row, 1);
      return end;
    }
    closeOut = true;
  }

  const HostCommand host = HostCommandFor(rt, cmd.prefix);
  const std::string program =
      host.argv.empty() ? std::string() : FindProgram(host.argv[0], host.kind == ChildKind::kProgram);
  if (program.empty()) {
    if (outFd >= 0) WriteAll(outFd, std::string(kBadCommand) + "\r\n");
  } else {
    std::vector<std::string> operands;
    for (const auto& o : cmd.operands) {
      // "@" + a name: a list file, passed on with its "@".
      const bool list = !o.empty() && o.front() == '@';
      std::error_code ec;
      const HostPath p = rt.host.Resolve(list ? std::string_view(o).substr(1) : std::string_view(o));
      const HostPath abs = fs::absolute(p, ec);
      operands.push_back((list ? "@" : "") + (ec ? p : abs).string());
    }
    if (host.kind == ChildKind::kUnpack && operands.size() == 1) {
      end = RunUnpack(rt, host, program, operands[0], outFd, take, beforeMove);
    } else {
      ChildProgram child = ArchiverChild(program, host, outFd);
      child.argv.insert(child.argv.end(), operands.begin(), operands.end());
      end = Spawn(child);
      if (host.kind == ChildKind::kPack && !operands.empty()) SyncFileAndDirectory(operands.front());
    }
    end.ran = true;
  }
  if (closeOut) ::close(outFd);
  rt.console.MoveTo(row, 1);
  return end;
}

bool CommandEnd::TookMembers() const {
  for (const UnpackedMember& m : members)
    if (m.fate == UnpackedMember::Fate::kTaken || m.fate == UnpackedMember::Fate::kRenamed) return true;
  return false;
}

bool RunCommand(Runtime& rt, const Command& cmd) { return RunChild(rt, cmd).ran; }

ReadyCommand PrepareCommand(Runtime& rt, const Command& cmd) {
  ReadyCommand ready;
  ready.text = CommandText(cmd);
  if (!cmd.redirect.empty()) {
    const std::string target = Trim(cmd.redirect);
    ready.output = EqualNoCase(target, "NUL") ? HostPath("/dev/null") : rt.host.Resolve(target);
  }
  const HostCommand host = HostCommandFor(rt, cmd.prefix);
  ready.program = host.argv.empty() ? std::string() : FindProgram(host.argv[0], host.kind == ChildKind::kProgram);
  ready.argv = host.argv;
  ready.timeLimit = host.timeLimit;
  ready.pack = host.kind == ChildKind::kPack;
  for (const auto& o : cmd.operands) {
    const bool list = !o.empty() && o.front() == '@';
    std::error_code ec;
    const HostPath p = rt.host.Resolve(list ? std::string_view(o).substr(1) : std::string_view(o));
    const HostPath abs = fs::absolute(p, ec);
    ready.argv.push_back((list ? "@" : "") + (ec ? p : abs).string());
    if (ready.archive.empty()) ready.archive = (ec ? p : abs).string();
  }
  return ready;
}

namespace {

// One ready command, on whatever thread: as RunChild runs a command that
// does not unpack.
CommandEnd RunReady(const ReadyCommand& ready) {
  CommandEnd end;
  int outFd = 1;
  bool closeOut = false;
  if (!ready.output.empty()) {
    outFd = ::open(ready.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outFd < 0) return end;  // not run, as RunChild does
    closeOut = true;
  }
  if (ready.program.empty()) {
    WriteAll(outFd, std::string(kBadCommand) + "\r\n");
  } else {
    HostCommand host;
    host.argv = ready.argv;
    host.timeLimit = ready.timeLimit;
    end = Spawn(ArchiverChild(ready.program, host, outFd));
    if (ready.pack && !ready.archive.empty()) SyncFileAndDirectory(ready.archive);
    end.ran = true;
  }
  if (closeOut) ::close(outFd);
  return end;
}

}  // namespace

std::vector<std::vector<CommandEnd>> RunChains(Runtime& rt, const std::vector<std::vector<ReadyCommand>>& chains,
                                               unsigned parallel) {
  std::vector<std::vector<CommandEnd>> ends(chains.size());
  for (std::size_t i = 0; i < chains.size(); ++i) ends[i].resize(chains[i].size());
  for (const auto& chain : chains)
    for (const ReadyCommand& ready : chain) TraceLine(rt, ready.text);
  if (OpenedFile* trace = rt.files.Get(kTraceFile))
    trace->Flush().IgnoreError("the trace only shows what the run did last; the run goes on without it");
  rt.console.Flush();
  std::fflush(nullptr);

  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < chains.size(); i = next.fetch_add(1))
      for (std::size_t k = 0; k < chains[i].size(); ++k) ends[i][k] = RunReady(chains[i][k]);
  };
  const std::size_t threads = std::min<std::size_t>(std::max(1U, parallel), chains.size());
  if (threads <= 1) {
    work();
    return ends;
  }
  std::vector<std::thread> workers;
  for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (std::thread& w : workers) w.join();
  return ends;
}

}  // namespace suite
