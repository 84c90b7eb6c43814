// The configuration editor (/E, /CE): a full-screen editor for the Fido
// configuration of the selected network on the operator's terminal. The main
// screen edits the NET file's settings; the dialling list, routing and AKA
// editors edit the network's entries of the compiled tables; U removes the
// network's Fido files. Leaving with Escape writes the NET file from memory;
// Insert and Delete in a list rewrite that list's table file (all networks'
// entries) at once. Every file is written whole under a temporary name and
// renamed into place. The editor never compiles: the NET file it writes is
// newer than the tables, so the next start compiles them.
#pragma once

namespace suite {
struct Runtime;
}
namespace fido {
struct FidoNet;
}

namespace tosser {

struct Tosser;

// Runs the editor after the Fido configuration load; returns when the
// operator leaves with Escape (the NET file written) or after an uninstall.
void EditFidoConfiguration(Tosser& tosser);

namespace editor {

// The list editors of the main screen's keys D, R and A; each returns on Escape.
void EditDialList(suite::Runtime& rt, fido::FidoNet& fido);
void EditRoutes(suite::Runtime& rt, fido::FidoNet& fido);
void EditAliases(suite::Runtime& rt, fido::FidoNet& fido);

// The next key, a letter upper-cased. When no key can come any more (the
// terminal went away) the run ends without writing the NET file.
int NextKey(suite::Runtime& rt);
// Waits for Y or N (other keys are ignored); true for Y.
bool AskYesOrNo(suite::Runtime& rt);

}  // namespace editor

}  // namespace tosser
