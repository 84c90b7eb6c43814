// The stored-message tests' tools: a board with one Fido network and its
// front end, and a front end's stored message as bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fido/stored_message.h"
#include "suite/bytes.h"

namespace storedtest {

// A board whose Fido network (2, 1:105/42, zones 1-6, ZIP) has this front
// end; `extra` is added to the end of the description.
inline std::string BoardText(std::string_view frontEnd, std::string_view extra = "") {
  return std::string(R"(
[system]
name = "Test Board"
[[network]]
number = 1
type = 1
name = "HearthLink"
systemid = "1234"
[[network]]
number = 2
type = 4
name = "FidoNet"
systemid = "1:105/42"
netdir = "netmail"
zones = "1-6"
archive = "ZIP"
frontend = ")") + std::string(frontEnd) + "\"\n" + std::string(extra);
}

struct Stored {
  std::string from = "Sam Sysop", to = "Joe Far";
  std::uint16_t origNet = 105, origNode = 42, destNet = 280, destNode = 5;
  std::uint16_t attribute = 0;
  std::string subject = "Hello";
  std::string text = "\x01INTL 2:280/5 1:105/42\rHello there\r";
};

// The stored message: its 190-byte header, the text and the ending NUL.
inline std::string StoredBytes(const Stored& s) {
  fido::StoredMessageHeader h;
  h.fromName = s.from;
  h.toName = s.to;
  h.subject = s.subject;
  h.dateTime = "06 Nov 94  13:05:22";
  h.origNet = s.origNet;
  h.origNode = s.origNode;
  h.destNet = s.destNet;
  h.destNode = s.destNode;
  h.attribute = s.attribute;
  return suite::ToText(h.Encode()) + s.text + std::string(1, '\0');
}

}  // namespace storedtest
