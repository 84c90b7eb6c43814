// Child programs. Every child is started from an argument vector, never
// through a command processor, so that a file name that came from another
// system cannot change what runs. The command is still built as the board
// builds it ("PKUNZIP -O NAME > CAPTURE") and that text goes to the trace
// file; the redirection of its output is done here.
//
// The DOS archiver commands are mapped to the archivers of the host by a
// table. The defaults can be overridden in "archivers.cfg" in the main
// directory, one line per command:
//
//   # DOS command words = host program and its fixed arguments
//   PKUNZIP -O = unzip -o -j -qq
//   ARJ M      = arj m -e -y
//   ZOO aM     =
//
// The key is the DOS command without the file names (blanks around it and
// letter case do not matter); the value is split at blanks (no quoting). An
// empty value, or "-", says that the host has no program for the command,
// which then fails as a missing program does. Lines starting with "#" or ";"
// and lines without "=" are ignored. One more key, "TIME LIMIT", gives the
// processor seconds an archiver may use (120 unless set); an archiver that
// spins on a broken archive is stopped then, or after ten times as many
// seconds on the clock, and a line saying so ends its output. The file names are added after the fixed
// arguments: for packing the archive and then the file to move into it; for
// unpacking the archive alone, with the child's current directory being the
// one to unpack into.
#pragma once

#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace suite {

// What the runner adds to the capture of an archiver it had to stop.
inline constexpr std::string_view kStoppedAtTimeLimit = " stopped: time limit of ";

struct Runtime;

// What the command processor printed for a program it could not find.
inline constexpr std::string_view kBadCommand = "Bad command or file name";

struct Command {
  // The DOS command words with their switches, ending in one blank
  // ("PKUNZIP -O ", "ARJ M ", "KTX 1 /N -ZS "). The first word names the program.
  std::string prefix;
  // Board file names (DOS paths). Each reaches the child as an absolute host
  // path, so that no name can be read as a switch; "@" + a name (a list file)
  // reaches it as "@" + the absolute host path.
  std::vector<std::string> operands;
  // Where standard output and standard error go: a board file name (created or
  // emptied), "NUL" (discarded), or empty (the program's own console).
  std::string redirect;
};

// The command as the board writes it: prefix + operands joined by blanks +
// " > " + redirect (the last part only when there is a redirection).
std::string CommandText(const Command& cmd);

enum class ChildKind {
  kUnpack,   // an archiver extracting one archive into the current directory
  kPack,     // an archiver moving a file into an archive
  kProgram,  // any other program
};

// What a DOS command runs on this host.
struct HostCommand {
  ChildKind kind = ChildKind::kProgram;
  std::vector<std::string> argv;  // program and fixed arguments; empty: no host program
  int timeLimit = 0;              // processor seconds the child may use; 0: no limit
};

class ArchiverTable {
 public:
  // The built-in mapping of the DOS archiver commands.
  static ArchiverTable Defaults();
  // Applies the lines of an archivers.cfg text over the current entries.
  void Apply(std::string_view configText);
  // The entry for a command prefix, or nullptr when the prefix is no archiver command.
  const HostCommand* Find(std::string_view prefix) const;
  // Processor seconds an archiver may use before it is stopped.
  int timeLimit() const { return timeLimit_; }

 private:
  std::vector<std::pair<std::string, HostCommand>> entries_;  // key: NormalisedPrefix
  int timeLimit_ = 120;
};

// The command words of a prefix in one form for comparison: upper case,
// single blanks, no blanks around.
std::string NormalisedPrefix(std::string_view prefix);

// The defaults with archivers.cfg of the main directory applied, when present.
ArchiverTable LoadArchiverTable(Runtime& rt);

// The host command for a prefix: the archiver table's entry, or else the first
// word in lower case (".EXE", ".COM" and ".CMD" dropped) as the program, found
// in the directory of the running program or on PATH, with the other words of
// the prefix as its first arguments.
HostCommand HostCommandFor(Runtime& rt, std::string_view prefix);

// What became of one file that an unpacking archiver left.
struct UnpackedMember {
  enum class Fate {
    kTaken,    // moved into the current directory under its bare name
    kRenamed,  // that name was taken: moved under a fresh name with the same extension
    kRefused,  // its name cannot be made a safe bare name: not taken
    kDropped,  // the caller's filter did not want it: not taken
    kFailed,   // it could not be moved (error): not taken
  };
  std::string member;  // the name the archiver gave it
  std::string found;   // where it was found, below the directory it came from
  std::string name;    // the bare name, or the name it was taken under
  Fate fate = Fate::kTaken;
  int error = 0;  // kFailed: the error
};

// How a command ended.
struct CommandEnd {
  bool ran = false;      // a program was started
  int error = 0;         // when it could not be started: why (an errno)
  int exitCode = -1;     // its exit status when it ended by itself, else -1
  int signal = 0;        // the signal that ended it, else 0
  bool stopped = false;  // stopped at its time limit
  std::vector<UnpackedMember> members;  // an unpacking archiver's files

  // The program did not run, or did not end by itself with status 0.
  bool Failed() const { return !ran || stopped || signal != 0 || exitCode != 0; }
  // Some file of an unpacking archiver was taken.
  bool TookMembers() const;
};

// Which of the files that an unpacking archiver left are taken, by their bare
// names: false drops the file. No filter takes every file.
using MemberFilter = std::function<bool(std::string_view bareName)>;
// Told, just before a file of an unpacking archiver is moved into the current
// directory, its bare name and the name it is moved under (again, with the
// new name, when that one was taken meanwhile): a caller that records it can
// tell after a kill which files came out.
using MemberMove = std::function<void(std::string_view bareName, std::string_view name)>;

// Writes the command text to the trace file and runs the command, waiting for
// it to end (an archiver at most for its time limit), and tells how it ended.
// A program that cannot be found or started puts "Bad command or file name"
// into the output; a command whose output file cannot be made is not run.
//
// An unpacking archiver runs in a fresh directory below the current one, may
// write nowhere else (where the kernel can enforce that), and only the plain
// files it leaves there are then moved into the current directory under their
// bare names (suite::BareForeignName), never replacing a file there in any
// case: a name that is taken gets a fresh one with the same extension. Paths,
// links and devices from an archive never reach the disk; files whose names
// cannot be made safe, or that `take` does not want, are not taken.
CommandEnd RunChild(Runtime& rt, const Command& cmd, const MemberFilter& take = {},
                    const MemberMove& beforeMove = {});

// RunChild for callers that judge the result by its files: whether a program ran.
bool RunCommand(Runtime& rt, const Command& cmd);

// A packing or other command that does not unpack, made ready on the
// program's own thread (its program found, its names resolved) to be run by
// RunChains.
struct ReadyCommand {
  std::string text;      // the command as the board writes it, for the trace
  std::string program;   // empty: no host program ("Bad command or file name")
  std::vector<std::string> argv;
  std::filesystem::path output;  // where its output goes ("/dev/null" for NUL); empty: ours
  int timeLimit = 0;
  bool pack = false;     // a packing archiver: its archive is synced after it
  std::string archive;   // the host path of the first operand
};
ReadyCommand PrepareCommand(Runtime& rt, const Command& cmd);
// Runs chains of ready commands: the commands of a chain one after another,
// different chains side by side, at most `parallel` children at a time (for
// archivers that write different archives). The trace gets each command's
// line, flushed, before the first of them starts. How each command ended, by
// chain and place in it.
std::vector<std::vector<CommandEnd>> RunChains(Runtime& rt, const std::vector<std::vector<ReadyCommand>>& chains,
                                               unsigned parallel);

// Moves every plain file found below `from` (at any depth, links not
// followed) into `to` under its bare name (suite::BareForeignName), never
// over a file there (in any case): a name that is taken gets a fresh one with
// the same extension. Files whose names cannot be made safe, or that `take`
// does not want, stay where they are; links, devices and directories are
// never taken. `scratch` is a private directory for copies. What became of
// each file is added to `members`.
void MoveForeignFiles(const std::filesystem::path& from, const std::filesystem::path& to,
                      const std::filesystem::path& scratch, const MemberFilter& take, const MemberMove& beforeMove,
                      std::vector<UnpackedMember>& members);

// A Landlock ruleset under which a process may write only beneath `dir`
// (and to /dev/null, and to what it has open already); -1 where the kernel
// has no Landlock. The caller closes it.
int WriteSandbox(const std::string& dir);

// ------------------------------------------------------------ one spawn
//
// Every child program starts here: a program file and its argument vector,
// where its standard input and output go, and whether it is waited for.
// A child that is waited for inherits the descriptors that are not
// close-on-exec: the lock files of a run, so that an archiver left running
// by a killed run still holds its network's lock. A detached child is no
// part of our run: only its standard streams reach it, and the descriptors
// named in `keep`.

// Where a child's standard input, or its standard output and error, go.
struct ChildStream {
  enum class Kind {
    kNull,        // /dev/null
    kInherit,     // this program's own
    kFile,        // a host file: read for input; created or emptied for output
    kDescriptor,  // an open descriptor of this program (the serial line)
  };
  Kind kind = Kind::kNull;
  std::filesystem::path file;
  int fd = -1;

  static ChildStream Null() { return {}; }
  static ChildStream Inherit() { return {Kind::kInherit, {}, -1}; }
  static ChildStream File(std::filesystem::path path) { return {Kind::kFile, std::move(path), -1}; }
  static ChildStream Descriptor(int fd) { return {Kind::kDescriptor, {}, fd}; }
};

enum class ChildWait {
  kWait,       // until it ends
  kTimeLimit,  // until it ends, or is stopped at its time limit (in a process group of its own)
  kDetached,   // not at all: it runs in a session of its own and is no child of ours
};

struct ChildProgram {
  std::string program;            // the file to execute
  std::vector<std::string> argv;  // argv[0] included
  std::string directory;          // its working directory; empty: ours
  std::string tmpDir;             // TMPDIR for it; empty: inherited
  int sandbox = -1;               // a Landlock ruleset it is put under, or -1
  ChildStream input = ChildStream::Null();
  ChildStream output = ChildStream::Inherit();  // standard output (and error, unless given apart)
  std::optional<ChildStream> error;              // standard error apart from standard output
  ChildWait wait = ChildWait::kWait;
  int timeLimit = 0;              // kTimeLimit: processor seconds (ten times as many on the clock)
  std::vector<int> keep;          // detached: further descriptors passed on under their numbers
  // A program that cannot be started writes "Bad command or file name" on
  // its output, as the command processor did.
  bool badCommandMessage = false;
};

// Starts the child. Waited for: how it ended (stopped at its time limit adds
// a line saying so to its output). Detached: ran is true once the program
// is running, and nothing more is known of it. A program that could not be
// started gives ran false (detached, or before the fork) and the errno in
// error; a file given for its input or output that cannot be opened, too.
CommandEnd Spawn(const ChildProgram& child);

// The executable file of a program name: a name with "/" as it is, else the
// first of that name in the running program's directory (when asked) and
// then on PATH. Empty when there is none.
std::string FindProgram(const std::string& name, bool ownDirectoryFirst);
// The directory of the running program's file; empty when unknown.
std::string OwnDirectory();
bool IsExecutableFile(const std::string& path);

}  // namespace suite
