// The nodelist analysis (/A): the network's FidoNet nodelist kept current
// from the lists and diffs that arrive in the network directory, split into
// per-net work files in the temporary directory, the dialling list's numbers
// checked against it, and the work files joined into the NETLIST file.
//
// Lists are named NodelistName + "." + day number (NODELIST.308), diffs the
// same with "DIFF" for "LIST" (NODEDIFF.315); archived forms of them arrive
// under the same base names with other extensions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tosser {

struct Tosser;

// The current nodelist: its version (year x 1000 + day number, 0 before
// one is found) and its file name in the network directory.
struct CurrentNodelist {
  std::int32_t version = 0;
  std::string name;
};

// Unpacks the archives among base + ".*" in the network directory; `kind`
// is "List" or "Diff" for the messages. Only lists and diffs of the network
// (listBase or diffBase + "." + digits) are taken out of an archive, and none
// that is there already.
void UnpackNodelistArrivals(Tosser& tosser, const std::string& base, std::string_view kind);

// The newest list of the network directory; the older ones are deleted. Ends
// the run with a fatal message when there is none.
CurrentNodelist ReadNodeLists(Tosser& tosser);
// Applies the diffs that follow the current list in turn; older ones are
// deleted, newer ones wait. A diff that cannot be applied leaves the list as
// it was.
void ApplyNodeDiffs(Tosser& tosser, CurrentNodelist& list);
// Brings the list up to date, splits it into the work files and writes
// EMSIDATA for this system's own entry.
void AnalyseNodeList(Tosser& tosser);
// Amends the NET file's dial lines from the work files.
void CheckDialNumbers(Tosser& tosser);
// Joins the work files into the NETLIST file and deletes them.
void CompileNetList(Tosser& tosser);

// The work file of a zone and a net (or region): temporary directory + "\!"
// + zone as 5 digits + the first 2 of the net's 5 digits + "." + the last 3
// (zone 2, net 1234: !0000201.234).
std::string WorkFileName(Tosser& tosser, std::int16_t zone, std::int16_t net);
// Whether a bare name is a work file's.
bool IsWorkFileName(std::string_view name);

// A status line on the console and in the network log.
void NodelistStatus(Tosser& tosser, std::string_view text);

}  // namespace tosser
