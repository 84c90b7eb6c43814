// FidoNet nodelists and nodediffs (the FTS-0005 form): the first line, the
// file names, the fields of an entry and the modem class the board shows.
//
// The first line of a list (a nodediff repeats the first line of the list it
// applies to), for example:
//
//   ;A FidoNet Nodelist for Friday, November 4, 1994 -- Day number 308 : 12345
//
// The date is the text before "Day number"; the list's check value, where it
// has one, is the number after the last ":": the CRC-16 (polynomial 0x1021,
// start 0, as XModem's) of every byte of the list after its first line, the
// line ends included and an end-of-file mark (byte 26) after the last line
// left out.
//
// An entry: keyword, number, name, location, SysOp, phone, speed, flags...
// separated by commas; the keyword is empty for a plain node, else Zone,
// Region, Host, Hub, Pvt, Hold or Down; "_" in the texts stands for a blank.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fido {

struct NodelistHeader {
  int year = 0;  // the four-digit year of the date; 0 when the date has none
  int day = 0;   // the number after "Day number"; 0 when there is none
  std::optional<std::uint16_t> checkValue;  // a number of 1 to 5 digits ending the line after its last ":"
};
NodelistHeader ReadNodelistHeader(std::string_view firstLine);

// The version of a list, by which lists and diffs are put in order: year x
// 1000 + day number.
inline std::int32_t ListVersion(int year, int day) { return year * 1000 + day; }

// The number of a list's (or diff's) file name base + "." + extension, where
// the extension is digits (it must begin with one; the number is that of its
// leading digits); -1 for any other name. Case is ignored.
int ListExtensionNumber(std::string_view fileName, std::string_view base);
// The name of the nodediffs of a nodelist name: everything from "LIST" (any
// case) on replaced by "DIFF" (NODELIST gives NODEDIFF); empty when the name
// holds no "LIST".
std::string DiffBaseName(std::string_view nodelistName);

struct NodelistEntry {
  std::string keyword;  // upper case
  std::string number;   // as written
  std::string name, location, sysop;  // "_" shown as blanks
  std::string phone;
  std::string speed;
  std::string flags;        // the rest of the line after the speed, commas kept
  std::string speedAndFlags;  // everything after the phone
};
// The fields of a line without its line end; missing fields are empty.
NodelistEntry SplitEntry(std::string_view line);

// The number of an entry as a zone, region, net or node number: digits only
// (blanks around allowed), 0 to 32767; -1 for anything else.
int EntryNumber(std::string_view text);

// The modem class of an entry, from the text after its phone number (ignoring
// case, anywhere in it): "VFast", "HST/DS", "HST", "V32bis", "V32", "Hayes",
// "CmpCom", "2400", "1200" or "??????".
std::string ModemClass(std::string_view speedAndFlags);

}  // namespace fido
