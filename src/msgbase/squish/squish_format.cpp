/*
 * Converts Squish on-disk records between little-endian byte buffers and in-memory values. The
 * base, frame and index records decode and encode field by field at fixed offsets. The
 * message-header functions map the 238-byte record to the generic area::Header. NameHash and
 * IndexHash build the index record's hash, and ToStamp and FromStamp pack dates into DOS stamps.
 * Each buffer passed in must hold the whole record size.
 */
#include "msgbase/squish/squish_format.h"

#include <cstring>

#include "platform/little_endian.h"

namespace squish {

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

// Reads all 256 bytes; the last field, rsvd2, spans offsets 132 to 255.
void BaseHeader::Decode(const unsigned char* p) {
  len = Get16(p + 0);
  rsvd1 = Get16(p + 2);
  numMsg = Get32(p + 4);
  highMsg = Get32(p + 8);
  skipMsg = Get32(p + 12);
  highWater = Get32(p + 16);
  uid = Get32(p + 20);
  std::memcpy(base, p + 24, sizeof base);
  beginFrame = Get32(p + 104);
  lastFrame = Get32(p + 108);
  freeFrame = Get32(p + 112);
  lastFreeFrame = Get32(p + 116);
  endFrame = Get32(p + 120);
  maxMsg = Get32(p + 124);
  keepDays = Get16(p + 128);
  szSqhdr = Get16(p + 130);
  std::memcpy(rsvd2, p + 132, sizeof rsvd2);
}

// Mirrors Decode offset for offset, so all 256 bytes are written and no buffer clearing is needed.
void BaseHeader::Encode(unsigned char* p) const {
  Put16(p + 0, len);
  Put16(p + 2, rsvd1);
  Put32(p + 4, numMsg);
  Put32(p + 8, highMsg);
  Put32(p + 12, skipMsg);
  Put32(p + 16, highWater);
  Put32(p + 20, uid);
  std::memcpy(p + 24, base, sizeof base);
  Put32(p + 104, beginFrame);
  Put32(p + 108, lastFrame);
  Put32(p + 112, freeFrame);
  Put32(p + 116, lastFreeFrame);
  Put32(p + 120, endFrame);
  Put32(p + 124, maxMsg);
  Put16(p + 128, keepDays);
  Put16(p + 130, szSqhdr);
  std::memcpy(p + 132, rsvd2, sizeof rsvd2);
}

std::string BaseHeader::Damage() const {
  auto n = [](std::uint64_t v) { return std::to_string(v); };
  // Widened to 64 bits so that uid 0xFFFFFFFF gives a next UMSGID of 2^32 instead of wrapping to
  // 0.
  const std::uint64_t uid_next = static_cast<std::uint64_t>(uid) + 1;
  if (numMsg > 1000000) return "message count " + n(numMsg) + " beyond 1000000";
  if (numMsg != highMsg)
    return "message count " + n(numMsg) + " differs from the highest number " + n(highMsg);
  // The count may reach at most uid + 1. With uid 5, numMsg 6 passes and 7 fails.
  if (numMsg > uid_next || highMsg > uid_next)
    return "message count " + n(numMsg) + " beyond the next UMSGID " + n(uid);
  if (len < kBaseHeaderSize || len >= 1024) return "header length " + n(len) + " not 256 to 1023";
  if (szSqhdr != kFrameHeaderSize) return "frame header size " + n(szSqhdr) + " not 28";
  if (endFrame == 0) return "end of the frames 0";
  if (beginFrame > endFrame || lastFrame > endFrame || freeFrame > endFrame ||
      lastFreeFrame > endFrame)
    return "a frame chain starts or ends past the end of the frames " + n(endFrame);
  return "";
}

// Reads 28 bytes, which is kFrameHeaderSize.
void FrameHeader::Decode(const unsigned char* p) {
  id = Get32(p + 0);
  nextFrame = Get32(p + 4);
  prevFrame = Get32(p + 8);
  frameLength = Get32(p + 12);
  msgLength = Get32(p + 16);
  ctrlLen = Get32(p + 20);
  frameType = Get16(p + 24);
  reserved = Get16(p + 26);
}

void FrameHeader::Encode(unsigned char* p) const {
  Put32(p + 0, id);
  Put32(p + 4, nextFrame);
  Put32(p + 8, prevFrame);
  Put32(p + 12, frameLength);
  Put32(p + 16, msgLength);
  Put32(p + 20, ctrlLen);
  Put16(p + 24, frameType);
  Put16(p + 26, reserved);
}

// Reads 12 bytes, which is kIndexSize.
void IndexRecord::Decode(const unsigned char* p) {
  ofs = Get32(p);
  umsgid = Get32(p + 4);
  hash = Get32(p + 8);
}

void IndexRecord::Encode(unsigned char* p) const {
  Put32(p, ofs);
  Put32(p + 4, umsgid);
  Put32(p + 8, hash);
}

namespace {

// Returns the text up to the first NUL. A field with no NUL is taken whole, so a fully filled
// 36-byte name yields 36 characters.
std::string Field(const unsigned char* p, std::size_t size) {
  const void* nul = std::memchr(p, 0, size);
  return std::string(reinterpret_cast<const char*>(p),
                     nul ? static_cast<const unsigned char*>(nul) - p : size);
}
// Copies at most size bytes and writes no terminator, so it relies on the caller having zeroed the
// buffer first.
void PutField(unsigned char* p, std::size_t size, const std::string& text) {
  std::memcpy(p, text.data(), std::min(size, text.size()));
}
void DecodeAddr(const unsigned char* p, area::Addr* a) {
  a->zone = Get16(p);
  a->net = Get16(p + 2);
  a->node = Get16(p + 4);
  a->point = Get16(p + 6);
}
void EncodeAddr(const area::Addr& a, unsigned char* p) {
  Put16(p, a.zone);
  Put16(p + 2, a.net);
  Put16(p + 4, a.node);
  Put16(p + 6, a.point);
}

}  // namespace

// With with_date false, the stamp at offset 164 is not read and h->written keeps its prior value.
void DecodeMsgHead(const unsigned char* p, bool with_date, area::Header* h) {
  h->attr = Get32(p);
  h->from = Field(p + 4, 36);
  h->to = Field(p + 40, 36);
  h->subject = Field(p + 76, 72);
  if (with_date) h->written = FromStamp(Get32(p + 164));
}

// The field offsets are orig at 148, dest at 156, the written date at 164 (via DecodeMsgHead),
// arrived at 168, replyTo at 174, umsgid at 214 and the 20-byte FTS date at 218.
void DecodeMsgHeader(const unsigned char* p, area::Header* h, std::uint32_t* umsgid) {
  DecodeMsgHead(p, true, h);
  DecodeAddr(p + 148, &h->orig);
  DecodeAddr(p + 156, &h->dest);
  h->arrived = FromStamp(Get32(p + 168));
  h->replyTo = Get32(p + 174);
  *umsgid = Get32(p + 214);
  h->ftscDate = Field(p + 218, 20);
}

void EncodeMsgHeader(const area::Header& h, std::uint32_t umsgid, unsigned char* p) {
  // Zeroing first leaves the gaps as zero bytes and gives each shorter text a terminating NUL.
  std::memset(p, 0, kMsgHeaderSize);
  // The kAttrUid bit is set on every message encoded, whatever h.attr holds.
  Put32(p, h.attr | area::kAttrUid);
  PutField(p + 4, 36, h.from);
  PutField(p + 40, 36, h.to);
  PutField(p + 76, 72, h.subject);
  EncodeAddr(h.orig, p + 148);
  EncodeAddr(h.dest, p + 156);
  Put32(p + 164, ToStamp(h.written));
  Put32(p + 168, ToStamp(h.arrived));
  Put32(p + 174, h.replyTo);
  Put32(p + 214, umsgid);
  // Only 19 bytes are copied, so byte 237 always stays zero.
  PutField(p + 218, 19, h.ftscDate);
}

// Each byte shifts the hash left by 4 before being added. For "Ab", 'a' gives 0x61, then 0x610 +
// 0x62 gives 0x672.
std::uint32_t NameHash(const std::string& to_name) {
  std::uint32_t h = 0;
  const std::size_t n = std::min<std::size_t>(to_name.size(), 36);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t c = static_cast<unsigned char>(to_name[i]);
    // An embedded NUL ends the name, as it would in the fixed field.
    if (c == 0) break;
    if (c >= 'A' && c <= 'Z') c += 0x20;
    h = (h << 4) + c;
    const std::uint32_t g = h & 0xF0000000u;
    // A set top nibble is ORed into bits 4 to 7 and kept in bits 28 to 31.
    if (g != 0) {
      h |= g >> 24;
      h |= g;
    }
  }
  // Clearing bit 31 leaves it free for the read flag that IndexHash adds.
  return h & 0x7FFFFFFFu;
}

std::uint32_t IndexHash(const area::Header& h) {
  return NameHash(h.to) | ((h.attr & area::kAttrRead) ? 0x80000000u : 0);
}

std::uint32_t ToStamp(const area::DateFields& d) {
  // Only years 1980 to 2107 fit the 7-bit year. Others, and empty dates, give 0, which FromStamp
  // reads back as empty.
  if (d.Empty() || d.year < 1980 || d.year > 2107) return 0;
  // For 2024-03-15 this is 15 | 3 << 5 | 44 << 9 = 22639.
  const std::uint32_t date = static_cast<std::uint32_t>(d.day) |
                             (static_cast<std::uint32_t>(d.month) << 5) |
                             (static_cast<std::uint32_t>(d.year - 1980) << 9);
  // Seconds are stored in two-second steps.
  const std::uint32_t time = static_cast<std::uint32_t>(d.second / 2) |
                             (static_cast<std::uint32_t>(d.minute) << 5) |
                             (static_cast<std::uint32_t>(d.hour) << 11);
  return (date & 0xFFFF) | (time << 16);
}

// Inverse of ToStamp, except that seconds come back even: 37 is stored as 18 and read back as 36.
area::DateFields FromStamp(std::uint32_t stamp) {
  area::DateFields d;
  if (stamp == 0) return d;
  d.day = static_cast<int>(stamp & 0x1F);
  d.month = static_cast<int>((stamp >> 5) & 0x0F);
  d.year = static_cast<int>((stamp >> 9) & 0x7F) + 1980;
  d.second = static_cast<int>((stamp >> 16) & 0x1F) * 2;
  d.minute = static_cast<int>((stamp >> 21) & 0x3F);
  d.hour = static_cast<int>((stamp >> 27) & 0x1F);
  return d;
}

}  // namespace squish
