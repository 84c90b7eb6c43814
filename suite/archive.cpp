/*
 * Chooses an unpacking command from a file's first bytes, runs it and turns the outcome into an
 * UnpackResult. The prefix from ArchiveCommand is what UnpackArchive expects, so a caller has to
 * rule out kUnknownArchive first. The verdict draws on two sources, the archiver's captured output
 * and the way the child ended.
 */
#include "suite/archive.h"

#include <algorithm>

#include "suite/files.h"
#include "suite/runner.h"
#include "suite/runtime.h"
#include "suite/text.h"

namespace suite {

std::string ArchiveCommand(std::string_view firstBytes) {
  std::string b(firstBytes.substr(0, 5));
  b.resize(5, ' ');
  // Compared as unsigned: where char is signed, a byte of 234 would read as -22 and never match.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b[0] == 'P' && b[1] == 'K') return "PKUNZIP -O ";
  // The pairs 26, 8 and 26, 9 must be tried before the bare 26 below, which would take them too.
  if (byte(0) == 26 && byte(1) == 8) return "ARC EO ";
  if (byte(0) == 26 && byte(1) == 9) return "PKUNPAK -r ";
  if (byte(0) == 26) return "PAK E /WA ";
  if (b[3] == 'l' && b[4] == 'h') return "LHA E /M /S ";
  if (byte(0) == 96 && byte(1) == 234) return "ARJ E /Y ";
  if (b[0] == 'Z' && b[1] == 'O') return "ZOO eO ";
  return std::string(kUnknownArchive);
}

std::string ArchiveCommand(ByteView firstBytes) {
  return ArchiveCommand(ToText(firstBytes.first(std::min<std::size_t>(firstBytes.size(), 5))));
}

std::string ArchiveCommandOfFile(Runtime& rt, std::string_view fileName) {
  const int ch = rt.files.NextFree();
  OpenedFile& f = OpenFile(rt, fileName, "BINARY", "READ", ch, 0);
  const std::string first = f.ReadText(5);
  CloseFile(rt, ch);
  return ArchiveCommand(first);
}

std::string ArchiverName(std::string_view prefix) { return TextBefore(LTrim(prefix), " "); }

std::string UnpackCaptureName(const Runtime& rt) {
  // The channel number keeps channels that share a temporary directory from overwriting each
  // other's capture.
  return rt.paths.Temp() + "\\NODUS" + IntStr(rt.ChannelNumber) + ".UNA";
}

UnpackReport UnpackArchive(Runtime& rt, std::string_view fileName, std::string_view prefix, const MemberFilter& take,
                           const MemberMove& beforeMove) {
  const std::string capture = UnpackCaptureName(rt);
  CommandEnd end = RunChild(rt, Command{std::string(prefix), {std::string(fileName)}, capture}, take, beforeMove);
  // A capture that could not be made (the archiver was not run) ends the run
  // at its open, and the archive stays for the next one.
  const int ch = rt.files.NextFree();
  OpenedFile& in = OpenFile(rt, capture, "INPUT", "READ", ch, 0);
  const std::string text = in.ReadText(static_cast<std::size_t>(in.Length()));
  CloseFile(rt, ch);
  DeleteIfExists(rt, capture).IgnoreError("a capture left behind is written anew by the next archiver");
  UnpackReport report;
  // Asked before the members are moved out of end, which would leave nothing to judge by.
  const bool took = end.TookMembers();
  report.members = std::move(end.members);
  // The order matters: a stop outranks whatever was printed, and the printed causes outrank the
  // exit status, so a missing archiver is not reported as a plain kFailed. When no case applies,
  // the result keeps its initial kUnpacked.
  if (text.find(kStoppedAtTimeLimit) != std::string::npos || end.stopped) {
    report.result = UnpackResult::kStopped;
  } else if (InStrNoCase(text, "Bad command or file") > 0) {
    report.result = UnpackResult::kArchiverMissing;
  } else if (InStrNoCase(text, "memory") > 0) {
    report.result = UnpackResult::kNoMemory;
  } else if (end.Failed()) {
    report.result = took ? UnpackResult::kPartly : UnpackResult::kFailed;
  }
  return report;
}

UnpackResult Unpack(Runtime& rt, std::string_view fileName, std::string_view prefix) {
  return UnpackArchive(rt, fileName, prefix).result;
}

}  // namespace suite
