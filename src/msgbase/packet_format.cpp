/*
 * Encodes and decodes the packet header field by field at fixed byte offsets, judges whether a
 * header is accepted and who sent it, and packs and reads packed messages. Reading goes through
 * PacketSource, so one reader serves an open file and bytes in memory alike. WholePacketLength
 * runs that reader over memory to find where the last whole message ends, and RepairPacket uses
 * that length to cut a packet back and write its end word there.
 */
#include "msgbase/packet_format.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ftn/fts_date.h"
#include "message/cmsg.h"
#include "message/control_lines.h"
#include "platform/little_endian.h"
#include "platform/whole_file.h"
#include "run/ascii_case.h"

namespace {

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

std::uint16_t Low16(std::int32_t component) {
  // Narrows the component's number to the 16-bit width of every address field in the header and
  // the packed message.
  return static_cast<std::uint16_t>(ComponentNumber(component));
}

// Reads a NUL-terminated string, keeping at most max characters.
bool ReadCString(PacketSource& source, std::size_t max, std::string* out) {
  out->clear();
  for (;;) {
    int c = source.Get();
    // The input ended before the NUL; the callers treat this as damage.
    if (c < 0) return false;
    if (c == 0) return true;
    // Bytes past max are still read and dropped, so the source always ends just after the NUL.
    if (out->size() < max) out->push_back(static_cast<char>(c));
  }
}

// Length of a fixed header field that is NUL-terminated only when shorter.
std::size_t FieldLength(const char* field, std::size_t size) {
  // strnlen stops at size, so a full field without a NUL gives size.
  return strnlen(field, size);
}

}  // namespace

PktHeader MakePktHeader(const FtnAddr& own, const FtnAddr& dest, const std::tm& local,
                        const char* password) {
  PktHeader h;
  h.origNode = Low16(own.node);
  h.destNode = Low16(dest.node);
  // tm_year counts from 1900; tm_mon is kept 0-11, the range the header's month field uses.
  h.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  h.month = static_cast<std::uint16_t>(local.tm_mon);
  h.day = static_cast<std::uint16_t>(local.tm_mday);
  h.hour = static_cast<std::uint16_t>(local.tm_hour);
  h.minute = static_cast<std::uint16_t>(local.tm_min);
  h.second = static_cast<std::uint16_t>(local.tm_sec);
  h.baud = 2400;
  h.packetType = 2;
  h.origNet = Low16(own.net);
  h.destNet = Low16(dest.net);
  h.productCodeLow = 0xFF;
  h.revisionMajor = 1;
  if (password != nullptr) {
    // At most 8 bytes are copied and no NUL; the rest stays zero from the field's initialiser, so
    // "abc" gives a, b, c and five zero bytes.
    std::memcpy(h.password, password, strnlen(password, kPktPasswordSize));
  }
  h.origZone = Low16(own.zone);
  h.destZone = Low16(dest.zone);
  h.auxNet = 0;
  // 0x0100 is 1 with its bytes swapped, matching capabilityWord 1 below, the pair
  // PktHeaderAccepted looks for.
  h.capabilityCopy = 0x0100;
  h.productCodeHigh = 0x0C;
  h.revisionMinor = 3;
  h.capabilityWord = 0x0001;
  // The zones are written into both pairs of zone fields.
  h.origZone2 = h.origZone;
  h.destZone2 = h.destZone;
  h.origPoint = Low16(own.point);
  h.destPoint = Low16(dest.point);
  h.productData = 0;
  return h;
}

void EncodePktHeader(const PktHeader& h, unsigned char out[kPktHeaderSize]) {
  Put16(out + 0, h.origNode);
  Put16(out + 2, h.destNode);
  Put16(out + 4, h.year);
  Put16(out + 6, h.month);
  Put16(out + 8, h.day);
  Put16(out + 10, h.hour);
  Put16(out + 12, h.minute);
  Put16(out + 14, h.second);
  Put16(out + 16, h.baud);
  Put16(out + 18, h.packetType);
  Put16(out + 20, h.origNet);
  Put16(out + 22, h.destNet);
  out[24] = h.productCodeLow;
  out[25] = h.revisionMajor;
  std::memcpy(out + 26, h.password, kPktPasswordSize);
  Put16(out + 34, h.origZone);
  Put16(out + 36, h.destZone);
  Put16(out + 38, h.auxNet);
  Put16(out + 40, h.capabilityCopy);
  out[42] = h.productCodeHigh;
  out[43] = h.revisionMinor;
  Put16(out + 44, h.capabilityWord);
  Put16(out + 46, h.origZone2);
  Put16(out + 48, h.destZone2);
  Put16(out + 50, h.origPoint);
  Put16(out + 52, h.destPoint);
  // The last field covers bytes 54 to 57, so the 58 bytes are filled exactly, with no gaps.
  Put32(out + 54, h.productData);
}

PktHeader DecodePktHeader(const unsigned char in[kPktHeaderSize]) {
  // Mirrors EncodePktHeader offset for offset, so decoding an encoded header gives the same fields
  // back.
  PktHeader h;
  h.origNode = Get16(in + 0);
  h.destNode = Get16(in + 2);
  h.year = Get16(in + 4);
  h.month = Get16(in + 6);
  h.day = Get16(in + 8);
  h.hour = Get16(in + 10);
  h.minute = Get16(in + 12);
  h.second = Get16(in + 14);
  h.baud = Get16(in + 16);
  h.packetType = Get16(in + 18);
  h.origNet = Get16(in + 20);
  h.destNet = Get16(in + 22);
  h.productCodeLow = in[24];
  h.revisionMajor = in[25];
  std::memcpy(h.password, in + 26, kPktPasswordSize);
  h.origZone = Get16(in + 34);
  h.destZone = Get16(in + 36);
  h.auxNet = Get16(in + 38);
  h.capabilityCopy = Get16(in + 40);
  h.productCodeHigh = in[42];
  h.revisionMinor = in[43];
  h.capabilityWord = Get16(in + 44);
  h.origZone2 = Get16(in + 46);
  h.destZone2 = Get16(in + 48);
  h.origPoint = Get16(in + 50);
  h.destPoint = Get16(in + 52);
  h.productData = Get32(in + 54);
  return h;
}

bool PktHeaderAccepted(const PktHeader& h) {
  if (h.packetType != 2) return false;
  // Either word being 0 is enough, as is either showing 1 in its own byte order: word 1 with copy
  // 0 passes, and so does word 0x0300 with copy 0.
  return h.capabilityWord == 0 || h.capabilityCopy == 0 || h.capabilityWord == 1 ||
         h.capabilityCopy == 0x0100;
}

FtnAddr PktSender(const PktHeader& h) {
  // An origNet of 0xFFFF takes the net from auxNet instead.
  const std::uint16_t net = h.origNet == 0xFFFF ? h.auxNet : h.origNet;
  return FtnAddr(h.origZone, net, h.origNode, h.origPoint);
}

std::string PktPassword(const PktHeader& h) {
  return std::string(h.password, FieldLength(h.password, kPktPasswordSize));
}

bool PktPasswordMatches(const PktHeader& h, const char* expected) {
  const std::string have = PktPassword(h);
  // A null expected password compares with the empty string, so only an all-zero or empty password
  // field matches it.
  const char* want = expected != nullptr ? expected : "";
  return EqualNoCase(have, want);
}

bool PackMessage(cMSG& msg, std::string* out) {
  // Zero-filled, so a date shorter than its field is padded with NUL bytes.
  unsigned char fixed[kPackedMsgFixedSize] = {};
  // The type word comes first; the other offsets are 2 more than those ReadPackedMessage uses
  // after reading the type.
  Put16(fixed + 0, 2);
  Put16(fixed + 2, Low16(msg.fromAddr.node));
  Put16(fixed + 4, Low16(msg.toAddr.node));
  Put16(fixed + 6, Low16(msg.fromAddr.net));
  Put16(fixed + 8, Low16(msg.toAddr.net));
  Put16(fixed + 10, msg.ToFtsAttr());
  Put16(fixed + 12, static_cast<std::uint16_t>(msg.cost));
  const std::string date = FtsDateText(msg.date);
  // The date text is cut at kFtsDateLength bytes.
  std::memcpy(fixed + 14, date.data(), std::min(date.size(), kFtsDateLength));
  out->assign(reinterpret_cast<const char*>(fixed), sizeof fixed);

  // A full header field has no NUL of its own; the packed string keeps room
  // for one inside the field's size (at most 35, 35 and 71 characters), as
  // readers of the packed format refuse longer ones.
  auto put_string = [out](const char* field, std::size_t size) {
    out->append(field, FieldLength(field, size - 1));
    *out += '\0';
  };
  put_string(msg.toName, sizeof msg.toName);
  put_string(msg.fromName, sizeof msg.fromName);
  put_string(msg.subject, sizeof msg.subject);
  AppendText(msg, *out);
  return true;
}

bool FilePacketSource::Read(void* out, std::size_t n) {
  // A short count, whether from the end of the file or a read error, gives false; callers check
  // ferror to tell the two apart.
  return std::fread(out, 1, n, f_) == n;
}

int FilePacketSource::Get() {
  return std::getc(f_);
}

bool MemoryPacketSource::Read(void* out, std::size_t n) {
  // Written as a subtraction so that pos_ + n cannot overflow; pos_ never passes the size, so the
  // subtraction cannot wrap.
  if (bytes_.size() - pos_ < n) return false;
  std::memcpy(out, bytes_.data() + pos_, n);
  pos_ += n;
  return true;
}

int MemoryPacketSource::Get() {
  if (pos_ >= bytes_.size()) return -1;
  // The cast keeps bytes 0x80-0xFF positive, so -1 can only mean the end.
  return static_cast<unsigned char>(bytes_[pos_++]);
}

PackedRead ReadPackedMessage(PacketSource& source, PackedMsg* out) {
  unsigned char type[2];
  if (!source.Read(type, 2)) return PackedRead::Damaged;
  const std::uint16_t kind = Get16(type);
  if (kind == 0) return PackedRead::End;
  if (kind != 2) return PackedRead::Damaged;

  // The fixed part without the type word that was already read.
  unsigned char fixed[kPackedMsgFixedSize - 2];
  if (!source.Read(fixed, sizeof fixed)) return PackedRead::Damaged;
  out->origNode = Get16(fixed + 0);
  out->destNode = Get16(fixed + 2);
  out->origNet = Get16(fixed + 4);
  out->destNet = Get16(fixed + 6);
  out->attr = Get16(fixed + 8);
  out->cost = Get16(fixed + 10);
  const char* date = reinterpret_cast<const char*>(fixed + 12);
  // FieldLength stops at a NUL or at the end of the field.
  out->date.assign(date, FieldLength(date, kFtsDateLength));

  if (!ReadCString(source, kPackedNameMax, &out->toName)) return PackedRead::Damaged;
  if (!ReadCString(source, kPackedNameMax, &out->fromName)) return PackedRead::Damaged;
  if (!ReadCString(source, kPackedSubjectMax, &out->subject)) return PackedRead::Damaged;
  // The text has no length limit; it runs to its NUL.
  if (!ReadCString(source, std::string::npos, &out->text)) return PackedRead::Damaged;
  return PackedRead::Message;
}

std::size_t WholePacketLength(std::string_view bytes) {
  if (bytes.size() < kPktHeaderSize) return 0;
  MemoryPacketSource source(bytes.substr(kPktHeaderSize));
  std::size_t whole = 0;  // behind the last whole message, from the header's end
  PackedMsg packed;
  while (ReadPackedMessage(source, &packed) == PackedRead::Message) whole = source.Position();
  // The end word is counted whether it is there or not: a header, one whole 100-byte message, then
  // junk gives 58 + 100 + 2 = 160.
  return kPktHeaderSize + whole + 2;
}

PacketRepair RepairPacket(const std::string& path) {
  std::vector<char> raw;
  switch (platform::ReadRegularFile(path, raw)) {
    case platform::ReadFileResult::Read:
      break;
    case platform::ReadFileResult::OpenFailed:
      // Only a missing file counts as no packet; any other open error is a failure, with errno
      // left for the caller.
      if (errno != ENOENT) return PacketRepair::Failed;
      return PacketRepair::NoPacket;
    case platform::ReadFileResult::NotRegular:
      return PacketRepair::NoPacket;
    case platform::ReadFileResult::ReadFailed:
      return PacketRepair::Failed;
  }
  // Below 60 bytes there is not even an empty packet to repair.
  if (raw.size() < kEmptyPktSize) return PacketRepair::NoPacket;
  const std::string_view bytes(raw.data(), raw.size());
  const std::size_t whole = WholePacketLength(bytes);
  // Whole only when the file is exactly that long and ends in two zero bytes; bytes past the end
  // word make the size larger, and a missing end word makes whole larger (header plus one 100-byte
  // message is 158 bytes, whole is 160).
  if (whole == bytes.size() && bytes[whole - 2] == '\0' && bytes[whole - 1] == '\0')
    return PacketRepair::Whole;
  static const char kEndWord[2] = {0, 0};
  // The end word is written at whole - 2, straight after the last whole message, which is at or
  // past the header since whole is at least 60 here.
  if (!platform::EndFileWith(path, static_cast<long long>(whole) - 2, kEndWord, sizeof kEndWord))
    return PacketRepair::Failed;
  return PacketRepair::CutBack;
}
