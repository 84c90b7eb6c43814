/*
 * Converts the header of a stored message between its 190 stored bytes and a structure. Decode and
 * Encode go through the same field constants, so a field added to one must be added to the other,
 * or its value is lost on the way through.
 */
#include "fido/stored_message.h"

namespace fido {

using suite::Bytes;
using suite::ByteView;

StoredMessageHeader StoredMessageHeader::Decode(ByteView r) {
  StoredMessageHeader h;
  // The text keeps its NUL filling, so a short name comes back 36 characters long and does not
  // equal the plain name until it is trimmed.
  h.fromName = suite::LoadText<kFromName>(r);
  h.toName = suite::LoadText<kToName>(r);
  h.subject = suite::LoadText<kSubject>(r);
  h.dateTime = suite::LoadText<kDateTime>(r);
  h.timesRead = suite::LoadU16<kTimesRead>(r);
  h.destNode = suite::LoadU16<kDestNode>(r);
  h.origNode = suite::LoadU16<kOrigNode>(r);
  h.cost = suite::LoadU16<kCost>(r);
  h.origNet = suite::LoadU16<kOrigNet>(r);
  h.destNet = suite::LoadU16<kDestNet>(r);
  h.destZone = suite::LoadU16<kDestZone>(r);
  h.origZone = suite::LoadU16<kOrigZone>(r);
  h.destPoint = suite::LoadU16<kDestPoint>(r);
  h.origPoint = suite::LoadU16<kOrigPoint>(r);
  h.replyTo = suite::LoadU16<kReplyTo>(r);
  h.attribute = suite::LoadU16<kAttribute>(r);
  h.nextReply = suite::LoadU16<kNextReply>(r);
  return h;
}

Bytes StoredMessageHeader::Encode() const {
  Bytes b(kSize);
  suite::StoreText<kFromName>(b, fromName, '\0');
  suite::StoreText<kToName>(b, toName, '\0');
  // A subject of 72 characters or more fills its field and leaves no closing NUL.
  suite::StoreText<kSubject>(b, subject, '\0');
  suite::StoreText<kDateTime>(b, dateTime, '\0');
  suite::StoreU16<kTimesRead>(b, timesRead);
  suite::StoreU16<kDestNode>(b, destNode);
  suite::StoreU16<kOrigNode>(b, origNode);
  suite::StoreU16<kCost>(b, cost);
  // The origin comes first for the nets, but the destination for nodes, zones and points.
  suite::StoreU16<kOrigNet>(b, origNet);
  suite::StoreU16<kDestNet>(b, destNet);
  suite::StoreU16<kDestZone>(b, destZone);
  suite::StoreU16<kOrigZone>(b, origZone);
  suite::StoreU16<kDestPoint>(b, destPoint);
  suite::StoreU16<kOrigPoint>(b, origPoint);
  suite::StoreU16<kReplyTo>(b, replyTo);
  suite::StoreU16<kAttribute>(b, attribute);
  suite::StoreU16<kNextReply>(b, nextReply);
  return b;
}

}  // namespace fido
