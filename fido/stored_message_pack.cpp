/*
 * Turns stored messages into packets and packed messages back into stored-message headers, all in
 * memory or through the caller's sinks and sources. On the way out, PlanStoredMessage settles the
 * addresses and the handling, and its plan is then handed to PutStoredMessage for the message
 * bytes; PackStoredMessageFile joins those bytes to a packet header and an end marker. On the way
 * in, StoredHeaderOf rebuilds the header from the packed one and the control lines of the text.
 * Both ways find control lines by searching the text for a key, and no state is kept between
 * calls.
 */
#include "fido/stored_message_pack.h"

#include <algorithm>
#include <cstring>

#include "fido/tables.h"
#include "suite/text.h"

namespace fido {

namespace {

// Part of each control-line key, so the bare word "INTL " typed in a message does not count. The
// search does not ask for a line start in front of it.
constexpr char kSoh = '\x01';

// The number the text begins with, read as an address part is read (it
// stops at ":" or "/"); 0 when it does not fit 16 bits.
std::int16_t NumberAtStart(std::string_view text) {
  // Held in 64 bits so the range is tested before the cast: 70000 gives 0, where a bare cast would
  // give 4464. As a zone, 0 then means "not known" to FindStoredAddresses.
  const std::int64_t v = suite::LeadingNumber(text);
  if (v < -32768 || v > 32767) return 0;
  return static_cast<std::int16_t>(v);
}

// The text behind the first occurrence of the key (any case), or nothing.
bool TextBehind(std::string_view block, std::string_view key, std::string_view& behind) {
  // The position counts from 1, and 0 means no match. A key of 6 characters found at position 11
  // puts the text behind it at offset 16. On a miss `behind` keeps its old value, so callers read
  // it only after true.
  const int at = suite::InStrNoCase(block, key);
  if (at <= 0) return false;
  behind = block.substr(static_cast<std::size_t>(at - 1) + key.size());
  return true;
}

std::string_view UpToNul(std::string_view text) {
  const std::size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// Shortens only and never pads; the width counts bytes.
std::string Cut(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

// The bare file name of a path: what follows its last "\" (or "/", for a
// path of the host written as it stands).
std::string BareFileName(std::string_view text) {
  // "C:\OUT\A.ZIP" gives "A.ZIP"; a path that ends in a separator gives an empty name.
  const std::size_t cut = text.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

// Zone and point of the alias are not compared, so the first entry wins when two zones share a net
// and node. The pointer leads into the caller's vector and lasts only as long as that stays
// unchanged.
const FidoAddress* AliasFor(const std::vector<FidoAddress>& aliases, std::int16_t net, std::int16_t node) {
  for (const FidoAddress& a : aliases)
    if (a.net == net && a.node == node) return &a;
  return nullptr;
}

// A line of the text up to its CR (or the end of the block).
std::string_view LineOf(std::string_view behind) {
  const std::size_t cr = behind.find_first_of("\r\n");
  return cr == std::string_view::npos ? behind : behind.substr(0, cr);
}

}  // namespace

FrontEnd FrontEndOf(std::string_view value) {
  if (value == "FrontDoor") return FrontEnd::FrontDoor;
  if (value == "Standalone") return FrontEnd::Standalone;
  return FrontEnd::Other;
}

// The cut at the NUL comes before the trim: "ABC", two blanks, a NUL and leftover bytes give
// "ABC". Trimming first would leave the blanks in front of the NUL.
std::string StoredField(std::string_view field) { return suite::RTrim(UpToNul(field)); }

// Later lines overwrite earlier ones, so the order of the searches is the order of precedence.
// With "INTL 2:5020/1 1:105/2" the destination zone is 2 and the origin zone 1; a MSGID line
// beginning with 3 then makes the origin zone 3. A number that does not fit 16 bits overwrites
// with 0 and so leads to the alias lookup.
StoredAddresses FindStoredAddresses(const StoredMessageHeader& h, std::string_view block,
                                    const std::vector<FidoAddress>& aliases) {
  StoredAddresses a;
  a.origin = {0, static_cast<std::int16_t>(h.origNet), static_cast<std::int16_t>(h.origNode), 0};
  a.destination = {0, static_cast<std::int16_t>(h.destNet), static_cast<std::int16_t>(h.destNode), 0};
  std::string_view behind;
  if (TextBehind(block, std::string{kSoh} + "INTL ", behind)) {
    const std::string_view line = LineOf(behind);
    a.destination.zone = NumberAtStart(line);
    // INTL names the destination first and the origin behind the blank. With one address only, the
    // origin zone stays 0 for the steps below.
    const std::size_t blank = line.find(' ');
    if (blank != std::string_view::npos) a.origin.zone = NumberAtStart(line.substr(blank + 1));
  }
  if (TextBehind(block, std::string{kSoh} + "MSGID: ", behind)) a.origin.zone = NumberAtStart(LineOf(behind));
  if (TextBehind(block, std::string{kSoh} + "REPLY: ", behind)) a.destination.zone = NumberAtStart(LineOf(behind));
  if (TextBehind(block, std::string{kSoh} + "FMPT ", behind)) a.origin.point = NumberAtStart(LineOf(behind));
  if (TextBehind(block, std::string{kSoh} + "TOPT ", behind)) a.destination.point = NumberAtStart(LineOf(behind));

  // The origin is completed first because the destination may borrow its zone just below.
  if (a.origin.zone == 0)
    if (const FidoAddress* own = AliasFor(aliases, a.origin.net, a.origin.node)) a.origin.zone = own->zone;
  if (a.destination.zone == 0) {
    if (a.origin.zone > 0) {
      a.destination.zone = a.origin.zone;
    } else if (const FidoAddress* own = AliasFor(aliases, a.destination.net, a.destination.node)) {
      a.destination.zone = own->zone;
    }
  }
  return a;
}

// Each early return leaves the remaining fields at their defaults: a local message has only its
// address and `local` set, and one for FrontDoor adds `leave`. With any front end other than these
// two, an attach still gets its subject cut but no side files are asked for.
StoredMessagePlan PlanStoredMessage(const StoredMessageHeader& h, std::string_view firstBlock, const Tables& tables,
                                    FrontEnd frontEnd) {
  StoredMessagePlan p;
  p.address = FindStoredAddresses(h, firstBlock, tables.AliasTable);
  // Compared as text, and tested before the front end, so mail for the board itself is never left
  // for FrontDoor.
  p.local = IsOwnAddress(tables, p.address.destination.Text());
  if (p.local) return p;
  if (frontEnd == FrontEnd::FrontDoor) {
    p.leave = true;
    return p;
  }
  p.cutSubject = (h.attribute & attr::kFileAttached) != 0;
  if (frontEnd != FrontEnd::Standalone) return p;
  const std::string subject = StoredField(h.subject);
  // The full path is kept here, while the packet carries only the bare name because of cutSubject.
  if (h.attribute & attr::kFileAttached) p.attachPath = subject;
  if (h.attribute & attr::kFileRequest) {
    // Each blank-separated word a line of its own: two blanks give an empty line.
    std::size_t from = 0;
    // "A.ZIP B.ZIP" is cut at offset 5, then read from 6 to the end, giving two names. An empty
    // subject still gives one empty name. Trailing blanks add none, as StoredField has removed
    // them.
    for (;;) {
      const std::size_t blank = subject.find(' ', from);
      p.requestNames.push_back(subject.substr(from, blank == std::string::npos ? std::string::npos : blank - from));
      if (blank == std::string::npos) break;
      from = blank + 1;
    }
  }
  p.immediate = (h.attribute & attr::kCrash) != 0;
  return p;
}

// Takes the addresses found from the control lines, so zones and points reach the packet header;
// the packed message's own header is given nets and nodes only.
PacketHeader StoredMessagePacketHeader(const StoredAddresses& address, const std::tm& now) {
  PacketHeader h;
  h.SetOrigin(address.origin);
  h.SetDestination(address.destination);
  h.SetDate(now);
  h.baud = 0;
  h.packetType = 2;
  h.productCode = kProductCode;
  h.revisionMajor = 1;
  h.productData = kProductData;
  return h;
}

bool PutStoredMessage(ByteSink& out, const StoredMessageHeader& h, const StoredMessagePlan& plan,
                      std::string_view first, ByteSource& rest) {
  PackedMessageHeader m;
  m.type = 2;
  m.origNode = h.origNode;
  m.destNode = h.destNode;
  m.origNet = h.origNet;
  m.destNet = h.destNet;
  m.attribute = h.attribute;
  m.cost = 0;
  m.dateTime = std::string(UpToNul(h.dateTime));
  const suite::Bytes head = m.Encode();
  out.Put(std::string_view(reinterpret_cast<const char*>(head.data()), head.size()));

  // The path is removed before the width is applied; the other way round, a long path would lose
  // its end, which is the file name.
  std::string subject = StoredField(h.subject);
  if (plan.cutSubject) subject = BareFileName(subject);
  std::string names = Cut(StoredField(h.toName), PackedMessageHeader::kNameLength);
  names += '\0';
  names += Cut(StoredField(h.fromName), PackedMessageHeader::kNameLength);
  names += '\0';
  names += Cut(subject, PackedMessageHeader::kSubjectLength);
  names += '\0';
  out.Put(names);

  // The text up to its first NUL; bytes behind it are no part of it.
  std::string block(first);
  // Works one block at a time, so the whole text is never held here. An empty first block is no
  // end: it writes nothing and the loop reads on. Only an empty read ends the text without a NUL.
  for (;;) {
    const std::size_t nul = block.find('\0');
    if (nul != std::string::npos) {
      out.Put(std::string_view(block).substr(0, nul));
      break;
    }
    out.Put(block);
    block = rest.Read(kStoredFirstBlock);
    if (block.empty()) {
      // The length must be given, since a view made from "\0" alone would stop at the NUL and be
      // empty.
      out.Put(std::string_view("\0", 1));
      return false;
    }
  }
  out.Put(std::string_view("\0", 1));
  return true;
}

// The plan must have been made from this same file, because the addresses and the subject cut are
// taken from it and not worked out again. A text without a NUL still gives a complete packet, as
// PutStoredMessage ends it in either case.
std::string PackStoredMessageFile(std::string_view file, const StoredMessagePlan& plan, const std::tm& now) {
  if (file.size() < StoredMessageHeader::kSize) return {};
  const StoredMessageHeader h = StoredMessageHeader::Decode(
      suite::ByteView(reinterpret_cast<const std::byte*>(file.data()), StoredMessageHeader::kSize));
  const std::string_view text = file.substr(StoredMessageHeader::kSize);
  // `first` and `rest` share the text without overlap: 3000 bytes of text split into 1024 and
  // 1976.
  const std::string_view first = text.substr(0, std::min(text.size(), kStoredFirstBlock));
  StringSource rest(text.substr(first.size()));
  const suite::Bytes header = StoredMessagePacketHeader(plan.address, now).Encode();
  StringSink sink(static_cast<std::int64_t>(header.size()));
  PutStoredMessage(sink, h, plan, first, rest);
  std::string packet(reinterpret_cast<const char*>(header.data()), header.size());
  packet += sink.bytes();
  packet.append(2, '\0');  // the end marker
  return packet;
}

// ------------------------------------------------------------ the other way

StoredMessageHeader StoredHeaderOf(const PackedMessageHeader& m, std::string_view toName, std::string_view fromName,
                                   std::string_view subject, std::string_view text) {
  StoredMessageHeader h;
  h.toName = Cut(std::string(toName), 36);
  h.fromName = Cut(std::string(fromName), 36);
  h.subject = Cut(std::string(subject), 72);
  h.dateTime = std::string(UpToNul(m.dateTime));
  h.destNode = m.destNode;
  h.origNode = m.origNode;
  h.origNet = m.origNet;
  h.destNet = m.destNet;
  h.cost = 0;
  h.timesRead = 0;
  std::string_view behind;
  // Unlike FindStoredAddresses, this has no alias lookup and takes no origin zone from INTL:
  // without a MSGID line the origin zone is 0.
  const std::int16_t origZone =
      TextBehind(text, std::string{kSoh} + "MSGID: ", behind) ? AddressPart(LineOf(behind), "ZONE") : 0;
  h.origZone = static_cast<std::uint16_t>(origZone);
  if (TextBehind(text, std::string{kSoh} + "INTL ", behind)) {
    const std::string_view line = LineOf(behind);
    // With no blank in the line, find gives npos and substr takes the whole line, so a lone
    // address still works.
    h.destZone = static_cast<std::uint16_t>(AddressPart(line.substr(0, line.find(' ')), "ZONE"));
  } else {
    h.destZone = h.origZone;
  }
  if (TextBehind(text, std::string{kSoh} + "FMPT ", behind))
    h.origPoint = static_cast<std::uint16_t>(NumberAtStart(LineOf(behind)));
  if (TextBehind(text, std::string{kSoh} + "TOPT ", behind))
    h.destPoint = static_cast<std::uint16_t>(NumberAtStart(LineOf(behind)));
  h.replyTo = 0;
  h.attribute = m.attribute;
  h.nextReply = 0;
  return h;
}

// For "A.ZIP" the line "C:\OUT\A.ZIP" fits, but "C:\OUT\BA.ZIP" does not, because the character in
// front is "B" and no separator. The comparison is case-sensitive, and the order of the lines
// decides between several fits.
std::string CompleteAttachSubject(std::string_view subject, const std::vector<std::string>& listLines) {
  if (subject.empty() || subject.find('\\') != std::string_view::npos) return std::string(subject);
  for (const std::string& line : listLines) {
    if (line == subject) return Cut(line, 72);
    // The line must be strictly longer, which keeps the index of the character in front from
    // running below 0.
    if (line.size() > subject.size() && line.ends_with(subject)) {
      const char before = line[line.size() - subject.size() - 1];
      if (before == '\\' || before == '/') return Cut(line, 72);
    }
  }
  return std::string(subject);
}

// When both bits are set, the attach wins.
std::string_view StoredKindWord(std::uint16_t attribute) {
  if (attribute & attr::kFileAttached) return "Attached";
  if (attribute & attr::kFileRequest) return "FileReq";
  return "NetMail";
}

}  // namespace fido
