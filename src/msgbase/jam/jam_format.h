// The on-disk records of a JAM area: the 1024-byte area header of .jhr, the
// 76-byte message header with its subfields, the 8-byte .jdx record, the
// JAM CRC-32, and the translation between subfields and the generic header
// with control block and text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/area/area_msg.h"
#include "platform/little_endian.h"

namespace jam {

inline constexpr std::size_t kAreaHeaderSize = 1024;
inline constexpr std::size_t kMsgHeaderSize = 76;
inline constexpr std::size_t kIndexSize = 8;
// Where Attribute starts in a message header (Attribute2, TxtOffset and
// TxtLen follow it).
inline constexpr std::size_t kAttributeOffset = 52;
inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;
inline constexpr std::uint32_t kDeleted = 0x80000000u;
inline constexpr std::uint32_t kTypeEcho = 0x01000000u;  // echomail, tossed into the area

struct AreaHeader {
  std::uint32_t dateCreated = 0;
  std::uint32_t modCounter = 1;
  std::uint32_t activeMsgs = 0;
  std::uint32_t passwordCrc = kNone;
  std::uint32_t baseMsgNum = 1;
  bool signatureOk = true;

  // The fields up to BaseMsgNum (24 bytes); highwater at 24 and the
  // reserved space after it belong to other programs.
  static constexpr std::size_t kUsedSize = 24;
  // The two counters a write changes: ModCounter and ActiveMsgs, 8 bytes
  // at offset 8. Nothing else of the header is ever written back.
  static constexpr std::size_t kCountersOffset = 8;
  static constexpr std::size_t kCountersSize = 8;
  void Decode(const unsigned char* p);
  void Encode(unsigned char* p) const;  // kUsedSize bytes
  void EncodeCounters(unsigned char* p) const;  // kCountersSize bytes
};

struct MsgHeader {
  bool signatureOk = true;
  std::uint16_t revision = 1;
  std::uint32_t subfieldLen = 0;
  std::uint32_t timesRead = 0;
  std::uint32_t msgIdCrc = kNone;
  std::uint32_t replyCrc = kNone;
  std::uint32_t replyTo = 0;
  std::uint32_t reply1st = 0;
  std::uint32_t replyNext = 0;
  std::uint32_t dateWritten = 0;
  std::uint32_t dateReceived = 0;
  std::uint32_t dateProcessed = 0;
  std::uint32_t messageNumber = 0;
  std::uint32_t attribute = 0;
  std::uint32_t attribute2 = 0;
  std::uint32_t txtOffset = 0;
  std::uint32_t txtLen = 0;
  std::uint32_t passwordCrc = kNone;
  std::uint32_t cost = 0;

  void Decode(const unsigned char* p);
  void Encode(unsigned char* p) const;
};

// One record of .jdx: the CRC of the recipient's name and where the
// message's header stands in .jhr (kNone: no message).
struct IndexRecord {
  std::uint32_t userCrc = kNone;
  std::uint32_t hdrOffset = kNone;

  void Decode(const unsigned char* p);
  void Encode(unsigned char* p) const;
};

struct Subfield {
  std::uint16_t id = 0;
  std::string data;
};

enum SubfieldId : std::uint16_t {
  kOAddress = 0,
  kDAddress = 1,
  kSenderName = 2,
  kReceiverName = 3,
  kMsgId = 4,
  kReplyId = 5,
  kSubject = 6,
  kPid = 7,
  kTrace = 8,
  kFtsKludge = 2000,
  kSeenBy2D = 2001,
  kPath2D = 2002,
  kFlags = 2003,
  kTzUtc = 2004,
};

// CRC-32 of JAM: A-Z lowered, initial 0xFFFFFFFF, no final inversion.
std::uint32_t Crc(const std::string& text);

// Calls visit(id, data) for each subfield in stored form, in order; false
// when one runs past the end (those before it have been visited).
template <typename Visit>
bool ForEachSubfield(const unsigned char* p, std::size_t size, Visit visit) {
  std::size_t pos = 0;
  while (pos < size) {
    if (size - pos < 8) return false;
    const std::uint32_t len = le::Get32(p + pos + 4);
    if (len > size - pos - 8) return false;
    visit(le::Get16(p + pos), std::string_view(reinterpret_cast<const char*>(p + pos + 8), len));
    pos += 8 + len;
  }
  return true;
}

// Subfields in stored form; false when one runs past the end.
bool DecodeSubfields(const unsigned char* p, std::size_t size, std::vector<Subfield>* out);
std::string EncodeSubfields(const std::vector<Subfield>& subfields);

// What a message becomes on disk: subfields, the .jdt text and the header
// fields the message decides (CRCs, dates, attribute, reply-to).
struct Stored {
  MsgHeader header;
  std::vector<Subfield> subfields;
  std::string text;
};
Stored FromMessage(const area::Message& msg);
// The generic message of a stored header, its subfields and .jdt text.
area::Message ToMessage(const MsgHeader& header, const std::vector<Subfield>& subfields,
                        const std::string& text);

// The attributes, the names, the subject and (with_date) the date written
// of the generic header, from a stored header and its subfields in stored
// form, as ToMessage gives them; false when a subfield runs past the end.
bool ToHead(const MsgHeader& header, const unsigned char* subfields, std::size_t size,
            bool with_date, area::Header* out);

// JAM attribute word from the generic one (with the FLAGS-type bits of
// Header::flags) and back.
std::uint32_t ToJamAttr(std::uint32_t generic, std::uint32_t flags);
void FromJamAttr(std::uint32_t jam, std::uint32_t* generic, std::uint32_t* flags);
// The JAM bits that ToJamAttr can set; a rewrite keeps the others (GATE,
// TYPENET, NODISP ...) as the message had them.
std::uint32_t MappedJamBits();

// Local wall-clock fields counted as if they were UTC, and back.
std::uint32_t ToJamTime(const area::DateFields& d);
area::DateFields FromJamTime(std::uint32_t t);

}  // namespace jam
