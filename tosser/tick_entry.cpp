// The TIC writer: one TIC file for one receiving system of a file area, the
// file and the TIC file listed for sending with the system's packet, and the
// two file-attach messages that announce them.
#include "tosser/tick_entry.h"

#include <algorithm>
#include <vector>

#include "fido/gateway.h"
#include "fido/magic_names.h"
#include "fido/tables.h"
#include "fido/tic_file.h"
#include "suite/files.h"
#include "suite/logs.h"
#include "suite/runtime.h"
#include "suite/text.h"
#include "tosser/bundler.h"
#include "tosser/outbound.h"
#include "tosser/pass_journal.h"
#include "tosser/tosser.h"

namespace tosser {

namespace {

// How much of a board-born file's message is searched for its magic name.
constexpr std::size_t kFirstBlock = 1024;

// The magic name of a board-born file: a line "Magic Name " (any case) in
// the first block of its message; "" when there is none.
std::string MagicNameOf(std::string_view text) {
  const std::string block = "\r\n" + std::string(text.substr(0, kFirstBlock));
  const int at = suite::InStrNoCase(block, "\r\nMagic Name ");
  if (at == 0) return "";
  const std::string rest = block.substr(static_cast<std::size_t>(at - 1) + 13);
  return rest.substr(0, rest.find("\r\n"));
}

}  // namespace

std::string DrawTicFileName(Tosser& tosser) {
  suite::Runtime& rt = tosser.rt;
  for (;;) {
    const auto number = static_cast<std::int32_t>(rt.Random() * fido::kTicNumbers);
    std::string name = fido::TicFileName(number);
    if (suite::InfoOf(rt, NetworkDirFile(tosser, name)).kind == suite::FileKind::None) return name;
  }
}

bool WriteTicFile(Tosser& tosser, PassJournal& journal, fido::PackContext& ctx, suite::MessageHeader& header,
                  std::string_view tag, std::string_view seenBy, bool forwarded) {
  suite::Runtime& rt = tosser.rt;
  const std::string own = suite::Trim(rt.Selected().SystemId);
  const std::string ticName = DrawTicFileName(tosser);
  const std::string ticPath = NetworkDirFile(tosser, ticName);

  // Where the file entered FidoNet stays in front; we are the system it comes from now.
  const std::string queuedFrom = FieldText(header.fromAddress);
  const int via = suite::InStrNoCase(queuedFrom, " via ");
  const std::string origin = via == 0 ? own : suite::RTrim(queuedFrom.substr(0, static_cast<std::size_t>(via - 1)));
  header.fromAddress = origin + " via " + own;

  std::vector<std::string> lines = {
      "Area " + std::string(tag),
      "Origin " + origin,
      "From " + own,
      "File " + FieldText(header.attachedName),
      "Desc " + FieldText(header.subject),
      "Created by " + rt.ProgramWord + " " + rt.ProgramVersion,
  };
  const fido::DialEntry* dial = fido::FindDialEntry(tosser.fido.tables, FieldText(header.toAddress));
  if (dial != nullptr && !suite::Trim(dial->SessionPassword).empty())
    lines.push_back("Pw " + suite::Trim(dial->SessionPassword));

  const std::string text = ctx.queue.ReadText(static_cast<std::size_t>(std::max(header.textLength, 0)));
  const std::string ownPath = "Path " + own + " " + suite::LongStr(header.writtenTime) + " " + FieldText(header.dateText);
  const std::vector<std::string> addresses = AddressWords(seenBy);
  if (!forwarded) {
    const std::string directory = suite::PathNoSlash(fido::AreaDirectory(rt, FieldText(header.area)));
    if (!directory.empty()) header.attachedPath = directory + "\\" + FieldText(header.attachedName);
    if (const std::string magic = MagicNameOf(text); !magic.empty()) {
      lines.push_back("Magic " + magic);
      if (suite::Status s = fido::RegisterMagicName(rt, magic, FieldText(header.attachedPath)); !s)
        suite::ShowAndLog(rt, "    *** magic name " + magic + " not registered: " + s.message() + " ***",
                          suite::kTossLogFile);
    }
    lines.push_back(ownPath);
  } else {
    fido::StoredTicParts parts = fido::SplitStoredTicText(text);
    lines.insert(lines.end(), parts.before.begin(), parts.before.end());
    lines.insert(lines.end(), parts.paths.begin(), parts.paths.end());
    lines.push_back(ownPath);
    lines.insert(lines.end(), parts.rest.begin(), parts.rest.end());
  }
  for (const std::string& address : addresses) lines.push_back("Seenby " + address);

  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  journal.Note(ticPath, true);
  if (suite::Status s = suite::ReplaceFile(rt, ticPath, bytes); !s) OutboundFileError(tosser, "cannot write", ticPath, s);

  if (ctx.listFile != nullptr) {
    for (const std::string& listed : {FieldText(header.attachedPath), ticPath})
      if (suite::Status s = ctx.listFile->WriteLine(listed); !s)
        OutboundFileError(tosser, "cannot write", ctx.listFile->name(), s);
  }
  if (suite::Status s = fido::WriteTicAttachMessages(ctx, header, ticName); !s) suite::StopWorkLeft(rt, s.message());
  return true;
}

}  // namespace tosser
