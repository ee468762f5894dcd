// JAM and Squish area files written byte by byte from the format
// descriptions (jam.md, squish.md), independent of the program's engines:
// fixtures with foreign fields, damage and numbers no engine of ours makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/file_util.h"

namespace area_bytes {

inline std::string U16(std::uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

inline std::string U32(std::uint32_t v) {
  return U16(static_cast<std::uint16_t>(v & 0xFFFF)) + U16(static_cast<std::uint16_t>(v >> 16));
}

inline std::uint32_t Get32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

// JAM's CRC-32: A-Z lowered, initial 0xFFFFFFFF, no final inversion.
inline std::uint32_t JamCrc(const std::string& text) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 0x20);
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc;
}

struct JamMsg {
  std::string from = "Ivan Petrov";
  std::string to = "Sysop";
  std::string subject = "hello";
  std::string orig = "2:5020/10";
  std::string dest = "2:5020/1";
  std::string text = "Hello, Sysop.\r";
  std::uint32_t attribute = 0x00000004;  // PRIVATE
  bool deleted = false;                  // the library's kill: record FFFFFFFF/FFFFFFFF
};

struct JamFixture {
  std::uint32_t baseMsgNum = 1;
  std::uint32_t modCounter = 1;
  std::int64_t activeMsgs = -1;  // -1: the live messages, counted
  std::uint32_t highwater = 0;
  std::vector<JamMsg> msgs;
};

// count live messages with the subjects "m0", "m1", ... from number base.
inline JamFixture NumberedFrom(std::uint32_t base, int count) {
  JamFixture f;
  f.baseMsgNum = base;
  for (int i = 0; i < count; ++i) {
    JamMsg m;
    m.subject = 'm';
    m.subject += std::to_string(i);
    f.msgs.push_back(m);
  }
  return f;
}

inline std::string JamSubfield(std::uint16_t id, const std::string& data) {
  return U16(id) + U16(0) + U32(static_cast<std::uint32_t>(data.size())) + data;
}

// The first 24 bytes of an area header, then highwater, then zeros.
inline std::string JamAreaHeader(const JamFixture& f, std::uint32_t active) {
  std::string h = std::string("JAM", 4) + U32(0x5F000000) + U32(f.modCounter) + U32(active) +
                  U32(0xFFFFFFFFu) + U32(f.baseMsgNum) + U32(f.highwater);
  return h + std::string(1024 - h.size(), '\0');
}

struct JamFiles {
  std::string jhr, jdt, jdx;
};

inline JamFiles JamBytes(const JamFixture& f) {
  JamFiles out;
  std::uint32_t live = 0;
  std::string headers;
  for (std::size_t i = 0; i < f.msgs.size(); ++i) {
    const JamMsg& m = f.msgs[i];
    const std::string sub = JamSubfield(2, m.from) + JamSubfield(3, m.to) +
                            JamSubfield(6, m.subject) + JamSubfield(0, m.orig) +
                            JamSubfield(1, m.dest);
    const std::uint32_t offset = static_cast<std::uint32_t>(1024 + headers.size());
    const std::uint32_t attribute = m.attribute | (m.deleted ? 0x80000000u : 0);
    headers += std::string("JAM", 4) + U16(1) + U16(0) +
               U32(static_cast<std::uint32_t>(sub.size())) + U32(0) + U32(0xFFFFFFFFu) +
               U32(0xFFFFFFFFu) + U32(0) + U32(0) + U32(0) + U32(0x65000000) + U32(0) +
               U32(0x65000000) + U32(static_cast<std::uint32_t>(f.baseMsgNum + i)) +
               U32(attribute) + U32(0) + U32(static_cast<std::uint32_t>(out.jdt.size())) +
               U32(m.deleted ? 0 : static_cast<std::uint32_t>(m.text.size())) + U32(0xFFFFFFFFu) +
               U32(0) + sub;
    out.jdt += m.text;
    out.jdx += m.deleted ? U32(0xFFFFFFFFu) + U32(0xFFFFFFFFu) : U32(JamCrc(m.to)) + U32(offset);
    if (!m.deleted) ++live;
  }
  const std::uint32_t active = f.activeMsgs < 0 ? live : static_cast<std::uint32_t>(f.activeMsgs);
  out.jhr = JamAreaHeader(f, active) + headers;
  return out;
}

inline void WriteJam(const std::string& path, const JamFiles& files) {
  WriteFile(path + ".jhr", files.jhr);
  WriteFile(path + ".jdt", files.jdt);
  WriteFile(path + ".jdx", files.jdx);
}

// A Squish base header (256 bytes) of an area with num_msg messages and
// frames ending at end_frame; every other field as an empty area has it.
inline std::string SquishBaseHeader(std::uint32_t num_msg, std::uint32_t end_frame = 256) {
  std::string h = U16(256) + U16(0) + U32(num_msg) + U32(num_msg) + U32(0) + U32(0) +
                  U32(num_msg + 1) + std::string(80, '\0') + U32(0) + U32(0) + U32(0) + U32(0) +
                  U32(end_frame) + U32(0) + U16(0) + U16(28);
  return h + std::string(256 - h.size(), '\0');
}

}  // namespace area_bytes
