// The packet layout shared by the outbound writer, the packet base and the
// outbound unpack: a 58-byte type 2+ header (FTS-0001 with the capability
// word of FSC-0039/FSC-0048), packed messages, and a zero word that ends the
// packet. All integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "ftn/ftn_addr.h"

class cMSG;

inline constexpr std::size_t kPktHeaderSize = 58;
// Header plus the end word: the smallest packet, one without messages.
inline constexpr std::size_t kEmptyPktSize = kPktHeaderSize + 2;
// The fixed part of a packed message, up to the to-name.
inline constexpr std::size_t kPackedMsgFixedSize = 34;
inline constexpr std::size_t kPktPasswordSize = 8;

// Limits of the strings of a packed message when read.
inline constexpr std::size_t kPackedNameMax = 36;
inline constexpr std::size_t kPackedSubjectMax = 72;

// The header fields, in file order.
struct PktHeader {
  std::uint16_t origNode = 0;
  std::uint16_t destNode = 0;
  std::uint16_t year = 0;
  std::uint16_t month = 0;  // 0-11
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t baud = 0;
  std::uint16_t packetType = 0;
  std::uint16_t origNet = 0;
  std::uint16_t destNet = 0;
  std::uint8_t productCodeLow = 0;
  std::uint8_t revisionMajor = 0;
  char password[kPktPasswordSize] = {};  // not NUL-terminated when full
  std::uint16_t origZone = 0;
  std::uint16_t destZone = 0;
  std::uint16_t auxNet = 0;
  std::uint16_t capabilityCopy = 0;  // byte-swapped copy of capabilityWord
  std::uint8_t productCodeHigh = 0;
  std::uint8_t revisionMinor = 0;
  std::uint16_t capabilityWord = 0;
  std::uint16_t origZone2 = 0;
  std::uint16_t destZone2 = 0;
  std::uint16_t origPoint = 0;
  std::uint16_t destPoint = 0;
  std::uint32_t productData = 0;
};

// The header this system writes: sender own, destination dest, the given
// local time, and the password (at most 8 characters, zero-padded; null or
// empty gives eight zero bytes).
PktHeader MakePktHeader(const FtnAddr& own, const FtnAddr& dest, const std::tm& local,
                        const char* password);

void EncodePktHeader(const PktHeader& header, unsigned char out[kPktHeaderSize]);
PktHeader DecodePktHeader(const unsigned char in[kPktHeaderSize]);

// Packet type 2, and a capability word of 0 or 1 (or their byte-swapped
// copies 0 or 0x0100): plain type 2 and type 2+ packets.
bool PktHeaderAccepted(const PktHeader& header);

// The sender: origZone, origNet (auxNet when origNet is 0xFFFF), origNode,
// origPoint.
FtnAddr PktSender(const PktHeader& header);

// The password field as text (at most 8 characters).
std::string PktPassword(const PktHeader& header);

// The header's password compared, ignoring letter case, with the expected
// one (null: the empty password).
bool PktPasswordMatches(const PktHeader& header, const char* expected);

// The packed message (fixed part, to-name, from-name, subject, the text as
// stored messages carry it, one NUL) into out; no end word. Always true.
bool PackMessage(cMSG& msg, std::string* out);

// One packed message as read from a packet, before it becomes a cMSG.
struct PackedMsg {
  std::uint16_t origNode = 0;
  std::uint16_t destNode = 0;
  std::uint16_t origNet = 0;
  std::uint16_t destNet = 0;
  std::uint16_t attr = 0;
  std::uint16_t cost = 0;
  std::string date;      // at most 19 characters
  std::string toName;    // at most 36
  std::string fromName;  // at most 36
  std::string subject;   // at most 72
  std::string text;      // the whole text, without its NUL
};

// Where the packed-message reader takes its bytes from: an open packet file
// or a packet held in memory.
class PacketSource {
 public:
  virtual ~PacketSource() = default;
  // Reads exactly n bytes; false when fewer were available.
  virtual bool Read(void* out, std::size_t n) = 0;
  // The next byte, or -1 at the end.
  virtual int Get() = 0;
};

class FilePacketSource : public PacketSource {
 public:
  explicit FilePacketSource(std::FILE* f) : f_(f) {}
  bool Read(void* out, std::size_t n) override;
  int Get() override;

 private:
  std::FILE* f_;
};

class MemoryPacketSource : public PacketSource {
 public:
  explicit MemoryPacketSource(std::string_view bytes) : bytes_(bytes) {}
  bool Read(void* out, std::size_t n) override;
  int Get() override;
  std::size_t Position() const { return pos_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

enum class PackedRead {
  Message,  // a message was read
  End,      // the end word (type 0): no more messages
  Damaged,  // another type, or the packet ended inside a message
};

// Reads the next packed message, starting at its 2-byte type. Names and
// subject are read up to their NUL and cut to 36, 36 and 72 characters; the
// date is cut at its 20th byte; the text runs to its NUL.
PackedRead ReadPackedMessage(PacketSource& source, PackedMsg* out);

// The length of the packet up to its last whole message, its end word
// included, as the reader above sees it: a message cut short and bytes
// behind the first end word do not count. 0 when not even the header is
// there.
std::size_t WholePacketLength(std::string_view bytes);

enum class PacketRepair {
  Whole,    // the packet ends with the end word after its last whole message
  CutBack,  // it was cut back to its last whole message and ends there now
  NoPacket,  // missing, not a regular file, or shorter than an empty packet
  Failed,   // it could not be read or written (errno)
};

// A writer stopped inside an append leaves a message cut short, or bytes
// behind the end word where the next message would follow them unseen: the
// packet at path is cut back to its last whole message and given its end
// word there.
PacketRepair RepairPacket(const std::string& path);
