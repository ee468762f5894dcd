// The on-disk records of a Squish area: the 256-byte base header of .sqd,
// the 28-byte frame header, the 238-byte message header and the 12-byte
// index record of .sqi, with the to-name hash and the DOS date stamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "msgbase/area/area_msg.h"

namespace squish {

inline constexpr std::size_t kBaseHeaderSize = 256;
inline constexpr std::size_t kFrameHeaderSize = 28;
inline constexpr std::size_t kMsgHeaderSize = 238;
inline constexpr std::size_t kIndexSize = 12;
inline constexpr std::uint32_t kFrameId = 0xAFAE4453;

enum FrameType : std::uint16_t { kNormal = 0, kFree = 1, kLzss = 2, kUpdate = 3 };

struct BaseHeader {
  std::uint16_t len = kBaseHeaderSize;
  std::uint16_t rsvd1 = 0;
  std::uint32_t numMsg = 0;
  std::uint32_t highMsg = 0;
  std::uint32_t skipMsg = 0;
  std::uint32_t highWater = 0;
  std::uint32_t uid = 1;
  unsigned char base[80] = {};
  std::uint32_t beginFrame = 0;
  std::uint32_t lastFrame = 0;
  std::uint32_t freeFrame = 0;
  std::uint32_t lastFreeFrame = 0;
  std::uint32_t endFrame = kBaseHeaderSize;
  std::uint32_t maxMsg = 0;
  std::uint16_t keepDays = 0;
  std::uint16_t szSqhdr = kFrameHeaderSize;
  unsigned char rsvd2[124] = {};

  void Decode(const unsigned char* p);
  void Encode(unsigned char* p) const;
  // The checks an existing area's header must pass.
  bool Valid() const { return Damage().empty(); }
  // The first check it fails, in words; "" when it passes them all.
  std::string Damage() const;
};

struct FrameHeader {
  std::uint32_t id = kFrameId;
  std::uint32_t nextFrame = 0;
  std::uint32_t prevFrame = 0;
  std::uint32_t frameLength = 0;
  std::uint32_t msgLength = 0;
  std::uint32_t ctrlLen = 0;
  std::uint16_t frameType = kNormal;
  std::uint16_t reserved = 0;

  void Decode(const unsigned char* p);
  void Encode(unsigned char* p) const;
};

struct IndexRecord {
  std::uint32_t ofs = 0;
  std::uint32_t umsgid = 0;
  std::uint32_t hash = 0;

  void Decode(const unsigned char* p);
  void Encode(unsigned char* p) const;
};

// The 238-byte message header to and from the generic header. The umsgid
// is set on encoding and returned on decoding.
void DecodeMsgHeader(const unsigned char* p, area::Header* h, std::uint32_t* umsgid);
// The attributes, the names, the subject and (with_date) the date written
// of a stored message header, as DecodeMsgHeader gives them.
void DecodeMsgHead(const unsigned char* p, bool with_date, area::Header* h);
void EncodeMsgHeader(const area::Header& h, std::uint32_t umsgid, unsigned char* p);

// Hash of a to-name (at most 36 bytes, bytes unsigned, only A-Z lowered).
std::uint32_t NameHash(const std::string& to_name);
// The index hash: the name hash, plus bit 31 for a message marked read.
std::uint32_t IndexHash(const area::Header& h);

// DOS stamp: date half in the low 16 bits, time half in the high 16 bits.
std::uint32_t ToStamp(const area::DateFields& d);
area::DateFields FromStamp(std::uint32_t stamp);

}  // namespace squish
