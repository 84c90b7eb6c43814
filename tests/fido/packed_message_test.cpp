// The parts of a packed message, on their own: control lines, attributes,
// the text source's blocks and the end of the text.

#include "fido/packed_message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fido::ControlLineFacts;
using fido::MessageKind;

// The order of the lines is fixed: AREA, MSGID, REPLY, PID, INTL, FMPT, TOPT, FLAGS. Lines without
// facts are left out, and AREA alone has no byte 1 in front. INTL carries addresses without their
// points, which go to FMPT and TOPT instead. With an empty toAddress INTL is still written, with
// two blanks before the own address.
TEST(PackedMessageParts, ControlLines) {
  const ControlLineFacts echo{.echoMail = true, .tag = "FIDO.TEST", .own = "1:105/42", .netName = "FidoNet",
                              .serial = "00ABCDEF", .pid = "NODUS 7.00.05", .toAddress = ""};
  // Each later set of facts is a copy with a few changes, so a change to echo reaches them all.
  ControlLineFacts net = echo;
  net.echoMail = false;
  net.toAddress = "2:280/5";
  ControlLineFacts points = net;
  points.own = "1:105/42.7";
  points.toAddress = "2:280/5.3";
  ControlLineFacts reply = net;
  // Written as eight hex digits, 00001234; the sets that leave replyId alone get no REPLY line.
  reply.replyId = 0x1234;
  reply.replyAddress = "2:280/5";
  reply.replyDomain = "OtherNet";
  ControlLineFacts arcmail = net;
  arcmail.arcmail = true;

  const struct {
    const char* name;
    ControlLineFacts facts;
    std::string lines;
  } kCases[] = {
      {"echomail", echo,
       "AREA:FIDO.TEST\r\x01MSGID: 1:105/42@FidoNet 00ABCDEF\r\x01PID: NODUS 7.00.05\r\x01INTL  1:105/42\r"},
      {"netmail", net,
       "\x01MSGID: 1:105/42@FidoNet 00ABCDEF\r\x01PID: NODUS 7.00.05\r\x01INTL 2:280/5 1:105/42\r"},
      {"points", points,
       "\x01MSGID: 1:105/42.7@FidoNet 00ABCDEF\r\x01PID: NODUS 7.00.05\r\x01INTL 2:280/5 1:105/42\r"
       "\x01" "FMPT 7\r\x01TOPT 3\r"},
      {"reply", reply,
       "\x01MSGID: 1:105/42@FidoNet 00ABCDEF\r\x01REPLY: 2:280/5@OtherNet 00001234\r\x01PID: NODUS 7.00.05\r"
       "\x01INTL 2:280/5 1:105/42\r"},
      {"arcmail", arcmail,
       "\x01MSGID: 1:105/42@FidoNet 00ABCDEF\r\x01PID: NODUS 7.00.05\r\x01INTL 2:280/5 1:105/42\r"
       "\x01" "FLAGS KFS\r"},
  };
  for (const auto& c : kCases) {
    fido::StringSink out;
    fido::PutControlLines(out, c.facts);
    EXPECT_EQ(out.bytes(), c.lines) << c.name;
  }
  EXPECT_EQ(fido::Hex8(11259375, true), "00ABCDEF");
  // A negative number comes out as its 32-bit two's complement; the flag chooses upper case.
  EXPECT_EQ(fido::Hex8(-1, false), "ffffffff");
}

// The switches at the end of an Email name are cut off whoever sends, but they set bits only for
// user 1: "+c" adds 2 (385 to 387) and "+f" adds 2048. An attached file adds 16. The other two
// kinds ignore switches and attachment and keep the name whole; OneLine gives 385 + 8192 = 8577.
TEST(PackedMessageParts, Attributes) {
  const struct {
    MessageKind kind;
    const char* toName;
    std::int32_t fromUser;
    bool attach;
    std::uint16_t attribute;
    const char* nameAfter;
  } kCases[] = {
      {MessageKind::Email, "Joe", 5, false, 385, "Joe"},
      {MessageKind::Email, "Joe +c", 5, false, 385, "Joe"},
      {MessageKind::Email, "Joe +C", 1, false, 387, "Joe"},
      {MessageKind::Email, "Joe +f +c", 1, false, 385 + 2 + 2048, "Joe"},
      {MessageKind::Email, "Joe", 5, true, 385 + 16, "Joe"},
      {MessageKind::OneLine, "Joe +c", 1, true, 8577, "Joe +c"},
      {MessageKind::EchoMail, "All +c", 1, true, 128, "All +c"},
  };
  for (const auto& c : kCases) {
    // PackedAttribute shortens the name in place, so it needs a string of its own to work on.
    std::string name = c.toName;
    EXPECT_EQ(fido::PackedAttribute(c.kind, name, c.fromUser, c.attach), c.attribute) << c.toName;
    EXPECT_EQ(name, c.nameAfter);
  }
  // Case and trailing blanks do not count, but the whole name must match; a name that is neither
  // of the two is taken as an echo area.
  EXPECT_EQ(fido::KindOfArea("email   "), MessageKind::Email);
  EXPECT_EQ(fido::KindOfArea("OneLine"), MessageKind::OneLine);
  EXPECT_EQ(fido::KindOfArea("EMAILX"), MessageKind::EchoMail);
}

TEST(PackedMessageParts, TextBlocksNeverPartAColourCode) {
  // A code byte at the end of the first 1024 bytes takes its character along.
  std::string stored(1023, 'a');
  // The literal is split because B is a hex digit and would otherwise become part of the escape.
  stored += "\x03" "B";
  stored += std::string(10, 'b');
  fido::StringSource source(stored);
  fido::TextBlocks blocks(source, static_cast<std::int64_t>(stored.size()));
  EXPECT_EQ(blocks.Next().size(), 1025u);
  EXPECT_EQ(blocks.Next(), std::string(10, 'b'));
  EXPECT_EQ(blocks.Next(), "");

  // A source shorter than the length ends the text; so does Drop.
  fido::StringSource shortSource("abc");
  fido::TextBlocks cut(shortSource, 100);
  EXPECT_EQ(cut.Next(), "abc");
  // The 97 bytes that never came are no longer counted as remaining, so a caller does not wait for
  // them.
  EXPECT_EQ(cut.remaining(), 0);
  fido::StringSource more("abcdef");
  fido::TextBlocks dropped(more, 6);
  EXPECT_EQ(dropped.Drop(), 6);
  EXPECT_EQ(dropped.Next(), "");
}

// The leftover count is made up with blanks, then comes the ending: two line ends and a NUL, or
// the NUL alone when bare. A bare, empty text gets a CR first, but not when leftover blanks
// already stand there. The expected strings give their lengths because they contain NULs.
TEST(PackedMessageParts, TextEnd) {
  const struct {
    std::int64_t leftover;
    bool bare, emptyText;
    std::string end;
  } kCases[] = {
      {0, false, false, std::string("\r\n\r\n\0", 5)},
      {3, false, false, std::string("   \r\n\r\n\0", 8)},
      {0, true, false, std::string("\0", 1)},
      {0, true, true, std::string("\r\0", 2)},
      {2, true, true, std::string("  \0", 3)},
  };
  for (const auto& c : kCases) {
    fido::StringSink out;
    fido::PutTextEnd(out, c.leftover, c.bare, c.emptyText);
    EXPECT_EQ(out.bytes(), c.end) << c.leftover << c.bare << c.emptyText;
  }
}

// Stored line ends CR LF go out as CR alone. With a gateway text the old " * Origin" becomes " #
// Origin", the new origin line follows it, and the lines marked with byte 4 and "0" are dropped.
TEST(PackedMessageParts, GatedTextKeepsTheOldOriginAndDropsSeenByAndPath) {
  const std::string stored = "Hello\r\n * Origin: Far (2:280/5)\r\n\x04" "0SEEN-BY: 280/5\r\n\x04" "0PATH: 280/5\r\n";
  fido::StringSource source(stored);
  fido::TextBlocks text(source, static_cast<std::int64_t>(stored.size()));
  fido::StringSink out(100);
  // The first block is handed over already read, and PutText fetches what follows from the same
  // TextBlocks.
  const auto seenByAt = fido::PutText(out, text.Next(), text,
                                      {.fidoBorn = true, .networkNumber = 2, .gatewayText = "A <-> B Gateway",
                                       .originLine = " * Origin: New (1:105/42)\r"});
  EXPECT_FALSE(seenByAt);
  EXPECT_EQ(out.bytes(), "Hello\r # Origin: Far (2:280/5)\r * Origin: New (1:105/42)\r");

  // Without a gateway the SEEN-BY lines stay, shown, and their place is kept.
  fido::StringSource again(stored);
  fido::TextBlocks text2(again, static_cast<std::int64_t>(stored.size()));
  fido::StringSink out2(100);
  // Without a gateway the mark before SEEN-BY goes and the one before PATH turns into byte 1. The
  // place returned counts from the sink's starting offset: 100 + 31 bytes before SEEN-BY = 131.
  const auto at = fido::PutText(out2, text2.Next(), text2, {.fidoBorn = true, .networkNumber = 2});
  ASSERT_TRUE(at);
  EXPECT_EQ(*at, 100 + static_cast<std::int64_t>(std::string("Hello\r * Origin: Far (2:280/5)\r").size()));
  EXPECT_EQ(out2.bytes(), "Hello\r * Origin: Far (2:280/5)\rSEEN-BY: 280/5\r\x01PATH: 280/5\r");
}

}  // namespace
