// The TIC writer as the Tick pass calls it, once for every system that
// receives a file of a file area. The lines it writes: fido/tic_file.h.
#pragma once

#include <string>
#include <string_view>

#include "fido/message_writer.h"
#include "suite/msgbase.h"

namespace tosser {

struct Tosser;
class PassJournal;

// Writes the TIC file of `header`'s file for the system in header.toAddress
// into the network directory, lists the file and the TIC file in the
// packet's ".LST" file (ctx.listFile) and appends the two file-attach
// messages to the packet (ctx.packet). The queue file (ctx.queue) stands at
// the record's text. `seenBy` is the blank-separated seen-by list,
// `forwarded` is true for a file that came from another system (the TIC
// file's "Yes"), false for one uploaded on the board ("No"). The TIC file is
// noted in the pass's journal before it is made, so that a run stopped
// before the next checkpoint takes it away again. The from address becomes
// origin + " via " + own address; for a board-born file the attached path
// becomes the area directory + "\" + file name. False when nothing was
// written for the system; the record is then kept for a later run.
bool WriteTicFile(Tosser& tosser, PassJournal& journal, fido::PackContext& ctx, suite::MessageHeader& header,
                  std::string_view tag, std::string_view seenBy, bool forwarded);

// A TIC file name ("TK" + six digits + ".TIC") that no file of the network
// directory has, drawn from the run's random numbers.
std::string DrawTicFileName(Tosser& tosser);

}  // namespace tosser
