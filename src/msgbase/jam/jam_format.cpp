/*
 * Converts between JAM's on-disk records and the program's generic message. Fixed-layout
 * little-endian codecs cover the area header, the message header, index records and the subfield
 * list, alongside the CRC used for message ids. FromMessage splits a generic message into a
 * header, subfields and bare text. ToHead and ToMessage rebuild the generic form, returning
 * control and trace lines to the control block and the text tail. Attribute bits go both ways
 * through the same pair tables, so any bit neither table lists is lost on the way.
 */
#include "msgbase/jam/jam_format.h"

#include <cstring>
#include <ctime>

#include "platform/little_endian.h"

namespace jam {

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

void AreaHeader::Decode(const unsigned char* p) {
  // The signature compares four bytes, "JAM" and its terminating NUL.
  signatureOk = std::memcmp(p, "JAM", 4) == 0;
  dateCreated = Get32(p + 4);
  modCounter = Get32(p + 8);
  activeMsgs = Get32(p + 12);
  passwordCrc = Get32(p + 16);
  baseMsgNum = Get32(p + 20);
}

// Always writes the signature, whatever signatureOk says.
void AreaHeader::Encode(unsigned char* p) const {
  std::memcpy(p, "JAM", 4);
  Put32(p + 4, dateCreated);
  Put32(p + 8, modCounter);
  Put32(p + 12, activeMsgs);
  Put32(p + 16, passwordCrc);
  Put32(p + 20, baseMsgNum);
}

// Only the two counters, eight bytes in the order they lie at offsets 8 and 12 of the full header,
// so a write can update them without rewriting the rest.
void AreaHeader::EncodeCounters(unsigned char* p) const {
  Put32(p, modCounter);
  Put32(p + 4, activeMsgs);
}

// The 16 bits at offset 6 are not read; Encode always writes them as zero.
void MsgHeader::Decode(const unsigned char* p) {
  signatureOk = std::memcmp(p, "JAM", 4) == 0;
  revision = Get16(p + 4);
  subfieldLen = Get32(p + 8);
  timesRead = Get32(p + 12);
  msgIdCrc = Get32(p + 16);
  replyCrc = Get32(p + 20);
  replyTo = Get32(p + 24);
  reply1st = Get32(p + 28);
  replyNext = Get32(p + 32);
  dateWritten = Get32(p + 36);
  dateReceived = Get32(p + 40);
  dateProcessed = Get32(p + 44);
  messageNumber = Get32(p + 48);
  attribute = Get32(p + 52);
  attribute2 = Get32(p + 56);
  txtOffset = Get32(p + 60);
  txtLen = Get32(p + 64);
  passwordCrc = Get32(p + 68);
  cost = Get32(p + 72);
}

void MsgHeader::Encode(unsigned char* p) const {
  std::memcpy(p, "JAM", 4);
  Put16(p + 4, revision);
  Put16(p + 6, 0);
  Put32(p + 8, subfieldLen);
  Put32(p + 12, timesRead);
  Put32(p + 16, msgIdCrc);
  Put32(p + 20, replyCrc);
  Put32(p + 24, replyTo);
  Put32(p + 28, reply1st);
  Put32(p + 32, replyNext);
  Put32(p + 36, dateWritten);
  Put32(p + 40, dateReceived);
  Put32(p + 44, dateProcessed);
  Put32(p + 48, messageNumber);
  Put32(p + 52, attribute);
  Put32(p + 56, attribute2);
  Put32(p + 60, txtOffset);
  Put32(p + 64, txtLen);
  Put32(p + 68, passwordCrc);
  Put32(p + 72, cost);
}

// Folds A–Z to lower case before hashing, so ids differing only in ASCII letter case get one
// value; the register starts at all ones and is returned without a final inversion.
std::uint32_t Crc(const std::string& text) {
  // The 256-entry table is built once, on the first call, eight shift steps per byte value.
  static const auto table = [] {
    struct T {
      std::uint32_t v[256];
    } t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t.v[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 0x20);
    crc = table.v[(crc ^ c) & 0xFF] ^ (crc >> 8);
  }
  return crc;
}

void IndexRecord::Decode(const unsigned char* p) {
  userCrc = Get32(p);
  hdrOffset = Get32(p + 4);
}

void IndexRecord::Encode(unsigned char* p) const {
  Put32(p, userCrc);
  Put32(p + 4, hdrOffset);
}

bool DecodeSubfields(const unsigned char* p, std::size_t size, std::vector<Subfield>* out) {
  // The vector is cleared first, and ForEachSubfield's result is passed on as this function's
  // result.
  out->clear();
  return ForEachSubfield(p, size, [out](std::uint16_t id, std::string_view data) {
    out->push_back(Subfield{id, std::string(data)});
  });
}

std::string EncodeSubfields(const std::vector<Subfield>& subfields) {
  std::string out;
  for (const Subfield& s : subfields) {
    // Each subfield is an 8-byte head (16-bit id, 16 zero bits, 32-bit length) followed by its
    // data bytes.
    unsigned char head[8];
    Put16(head, s.id);
    Put16(head + 2, 0);
    Put32(head + 4, static_cast<std::uint32_t>(s.data.size()));
    out.append(reinterpret_cast<const char*>(head), 8);
    out += s.data;
  }
  return out;
}

// ------------------------------------------------------------ attributes

namespace {

// One generic bit and the JAM bit it maps to; ToJamAttr and FromJamAttr both read these tables, so
// a mapped bit survives a round trip.
struct BitPair {
  std::uint32_t generic;
  std::uint32_t jam;
};
constexpr BitPair kAttrBits[] = {
    {0x0001, 0x00000004}, {0x0002, 0x00000100},
    {0x0004, 0x00000008}, {0x0008, 0x00000010},
    {0x0010, 0x00002000}, {0x0020, 0x00000002},
    {0x0040, 0x00040000}, {0x0080, 0x00000020},
    {0x0100, 0x00000001}, {0x0200, 0x00000080},
    {0x0800, 0x00001000}, {0x1000, 0x00010000},
    {0x2000, 0x00020000}, {area::kAttrLocked, 0x40000000},
};
constexpr BitPair kFlagBits[] = {
    {area::kFlagDirect, 0x00000400},      {area::kFlagImmediate, 0x00000200},
    {area::kFlagKillFile, 0x00008000},    {area::kFlagTruncFile, 0x00004000},
    {area::kFlagArchiveSent, 0x00000040},
};

}  // namespace

std::uint32_t ToJamAttr(std::uint32_t generic, std::uint32_t flags) {
  std::uint32_t jam = 0;
  for (const BitPair& b : kAttrBits)
    if (generic & b.generic) jam |= b.jam;
  for (const BitPair& b : kFlagBits)
    if (flags & b.generic) jam |= b.jam;
  return jam;
}

// Every JAM bit that either table can produce, found by passing all ones through ToJamAttr.
std::uint32_t MappedJamBits() {
  return ToJamAttr(0xFFFFFFFFu, 0xFFFFFFFFu);
}

void FromJamAttr(std::uint32_t jam, std::uint32_t* generic, std::uint32_t* flags) {
  *generic = 0;
  *flags = 0;
  for (const BitPair& b : kAttrBits)
    if (jam & b.jam) *generic |= b.generic;
  for (const BitPair& b : kFlagBits)
    if (jam & b.jam) *flags |= b.generic;
}

// ------------------------------------------------------------ dates

std::uint32_t ToJamTime(const area::DateFields& d) {
  // An empty date and any time outside 0..0xFFFFFFFF (before the epoch, or too large for 32 bits)
  // both store as 0, which FromJamTime reads back as empty.
  if (d.Empty()) return 0;
  std::tm tm = d.ToTm();
  // timegm reads the fields as UTC, with no local time zone applied.
  const std::time_t t = timegm(&tm);
  return t < 0 || t > 0xFFFFFFFFLL ? 0 : static_cast<std::uint32_t>(t);
}

area::DateFields FromJamTime(std::uint32_t t) {
  if (t == 0) return area::DateFields{};
  const std::time_t value = t;
  std::tm tm{};
  gmtime_r(&value, &tm);
  return area::DateFields::FromTm(tm);
}

// ------------------------------------------------------------ subfields

namespace {

bool StartsWith(const std::string& s, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  // The string must be strictly longer than the prefix: "FLAGS " with nothing after it does not
  // match.
  return s.size() > n && s.compare(0, n, prefix) == 0;
}

std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string AddrText(const area::Addr& a) {
  std::string s =
      std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) {
    s += '.';
    s += std::to_string(a.point);
  }
  return s;
}

// "zone:net/node[.point][@domain]"; false when it is not an address.
bool ParseAddr(const std::string& text, area::Addr* a) {
  unsigned z = 0, n = 0, f = 0, p = 0;
  int used = 0;
  // %n records how many characters the three numbers used, so the next character can be checked
  // for a point; anything after the point, such as "@domain", is ignored.
  if (std::sscanf(text.c_str(), "%u:%u/%u%n", &z, &n, &f, &used) != 3) return false;
  // If no number follows the point, p stays 0.
  if (text[used] == '.') std::sscanf(text.c_str() + used + 1, "%u", &p);
  *a = area::Addr{static_cast<std::uint16_t>(z), static_cast<std::uint16_t>(n),
                  static_cast<std::uint16_t>(f), static_cast<std::uint16_t>(p)};
  return true;
}

// One control or text line (without its SOH) as a subfield.
Subfield Classify(const std::string& piece, MsgHeader* h) {
  static const struct {
    const char* prefix;
    std::uint16_t id;
  } kPrefixes[] = {
      {"FLAGS ", kFlags},  {"MSGID: ", kMsgId},      {"REPLY: ", kReplyId}, {"PID: ", kPid},
      {"PATH: ", kPath2D}, {"SEEN-BY: ", kSeenBy2D}, {"TZUTC: ", kTzUtc},   {"Via ", kTrace},
  };
  for (const auto& p : kPrefixes) {
    if (!StartsWith(piece, p.prefix)) continue;
    Subfield s{p.id, piece.substr(std::strlen(p.prefix))};
    // The CRC covers the trimmed id: "MSGID: 1:2/3 abcd " hashes "1:2/3 abcd".
    if (p.id == kMsgId) h->msgIdCrc = Crc(Trimmed(s.data));
    if (p.id == kReplyId) h->replyCrc = Crc(Trimmed(s.data));
    return s;
  }
  // An unmatched line keeps its keyword, since the id alone no longer tells what it was.
  return Subfield{kFtsKludge, piece};
}

// These lines are never stored; ToMessage rebuilds INTL from the address subfields.
bool Dropped(const std::string& piece) {
  return StartsWith(piece, "INTL ") || StartsWith(piece, "FMPT ") || StartsWith(piece, "TOPT ");
}

}  // namespace

Stored FromMessage(const area::Message& msg) {
  Stored out;
  const area::Header& g = msg.header;
  out.header.attribute = ToJamAttr(g.attr, g.flags);
  out.header.dateWritten = ToJamTime(g.written) & ~1u;  // even seconds, as a stamp keeps them
  out.header.dateProcessed = ToJamTime(g.arrived);
  out.header.replyTo = g.replyTo;
  // Sender, receiver and subject are always stored, even when empty; addresses only when some part
  // is nonzero.
  out.subfields.push_back({kSenderName, g.from});
  out.subfields.push_back({kReceiverName, g.to});
  out.subfields.push_back({kSubject, g.subject});
  auto any = [](const area::Addr& a) { return a.zone || a.net || a.node || a.point; };
  if (any(g.orig)) out.subfields.push_back({kOAddress, AddrText(g.orig)});
  if (any(g.dest)) out.subfields.push_back({kDAddress, AddrText(g.dest)});

  // The control block: pieces from each SOH to the next, text before the
  // first SOH a piece of its own.
  std::size_t pos = 0;
  const std::string& c = msg.control;
  // Example: "\x01MSGID: 1:2/3 ab\r\x01PID: X" gives the pieces "MSGID: 1:2/3 ab" and "PID: X".
  while (pos < c.size()) {
    if (c[pos] == '\x01') ++pos;
    std::size_t end = c.find('\x01', pos);
    if (end == std::string::npos) end = c.size();
    std::string piece = c.substr(pos, end - pos);
    while (!piece.empty() && piece.back() == '\r') piece.pop_back();
    if (!piece.empty() && !Dropped(piece)) out.subfields.push_back(Classify(piece, &out.header));
    pos = end;
  }
  // The text: control and SEEN-BY lines become subfields, the rest stays.
  pos = 0;
  const std::string& t = msg.text;
  // Lines are split at CR; each kept line gets a CR back, including a last one that had none:
  // "Hi\rthere" is stored as "Hi\rthere\r".
  while (pos < t.size()) {
    std::size_t end = t.find('\r', pos);
    const bool has_cr = end != std::string::npos;
    if (!has_cr) end = t.size();
    const std::string line = t.substr(pos, end - pos);
    if (!line.empty() && line[0] == '\x01') {
      if (line.size() > 1 && !Dropped(line.substr(1)))
        out.subfields.push_back(Classify(line.substr(1), &out.header));
    } else if (line.compare(0, 9, "SEEN-BY: ") == 0) {
      out.subfields.push_back(Classify(line, &out.header));
    } else {
      out.text += line;
      out.text += '\r';
    }
    // Steps over the CR, or stops at the end when there was none.
    pos = has_cr ? end + 1 : end;
  }
  return out;
}

namespace {

// The date written: the stored seconds count in steps of two.
area::DateFields WrittenDate(const MsgHeader& header) {
  area::DateFields d = FromJamTime(header.dateWritten);
  // Clears the low bit of the seconds, matching the even seconds FromMessage stores.
  d.second &= ~1;
  return d;
}

// The names and the subject from subfields: the first of each kind counts,
// cut to its field.
class HeadNames {
 public:
  // False for a subfield of another kind.
  bool Take(std::uint16_t id, std::string_view data, area::Header* g) {
    // Returns true for any sender, receiver or subject subfield, even one ignored as a repeat, so
    // callers skip it either way.
    switch (id) {
      case kSenderName:
        TakeFirst(&from_, data, 35, &g->from);
        return true;
      case kReceiverName:
        TakeFirst(&to_, data, 35, &g->to);
        return true;
      case kSubject:
        TakeFirst(&subject_, data, 71, &g->subject);
        return true;
      default:
        return false;
    }
  }

 private:
  static void TakeFirst(bool* have, std::string_view data, std::size_t size, std::string* field) {
    // Only the first of its kind is kept, cut to size bytes (35 for names, 71 for the subject).
    if (!*have) field->assign(data.substr(0, size));
    *have = true;
  }
  bool from_ = false, to_ = false, subject_ = false;
};

}  // namespace

bool ToHead(const MsgHeader& header, const unsigned char* subfields, std::size_t size,
            bool with_date, area::Header* out) {
  FromJamAttr(header.attribute, &out->attr, &out->flags);
  if (with_date) out->written = WrittenDate(header);
  HeadNames names;
  return ForEachSubfield(
      subfields, size, [&](std::uint16_t id, std::string_view data) { names.Take(id, data, out); });
}

area::Message ToMessage(const MsgHeader& header, const std::vector<Subfield>& subfields,
                        const std::string& text) {
  area::Message out;
  area::Header& g = out.header;
  FromJamAttr(header.attribute, &g.attr, &g.flags);
  g.written = WrittenDate(header);
  g.arrived = FromJamTime(header.dateProcessed);
  g.replyTo = header.replyTo;
  HeadNames names;
  bool have_orig = false, have_dest = false;
  std::string tail;
  auto control = [&](const char* prefix, const std::string& data) {
    // Each control line is an SOH, its keyword, and the data, with no CR after it.
    out.control += '\x01';
    out.control += prefix;
    out.control += data;
  };
  for (const Subfield& s : subfields) {
    if (names.Take(s.id, s.data, &g)) continue;
    switch (s.id) {
      case kOAddress:
        // The first address that parses counts; one that fails to parse leaves the next address
        // subfield its turn.
        if (!have_orig) have_orig = ParseAddr(s.data, &g.orig);
        break;
      case kDAddress:
        if (!have_dest) have_dest = ParseAddr(s.data, &g.dest);
        break;
      case kMsgId:
        control("MSGID: ", s.data);
        break;
      case kReplyId:
        control("REPLY: ", s.data);
        break;
      case kPid:
        control("PID: ", s.data);
        break;
      case kFlags:
        control("FLAGS ", s.data);
        break;
      case kTzUtc:
        control("TZUTC: ", s.data);
        break;
      case kFtsKludge: {
        // Folds case by OR-ing 0x20, so the prefix given must be lower case: "Via", "VIA" and
        // "via" all match "via".
        auto starts = [&](const char* p) {
          const std::size_t n = std::strlen(p);
          if (s.data.size() < n) return false;
          for (std::size_t i = 0; i < n; ++i)
            if ((s.data[i] | 0x20) != p[i]) return false;
          return true;
        };
        // Via and Recd lines join the tail after the text, as trace lines; other kludges go back
        // into the control block.
        if (starts("via") || starts("recd"))
          tail += "\x01" + s.data + "\r";
        else
          control("", s.data);
        break;
      }
      case kTrace:
        tail += "\x01Via " + s.data + "\r";
        break;
      case kPath2D:
        tail += "\x01PATH: " + s.data + "\r";
        break;
      case kSeenBy2D:
        tail += "SEEN-BY: " + s.data + "\r";
        break;
      // Subfields of any other id are not carried into the message.
      default:
        break;
    }
  }
  // INTL is never stored; its zones live in the address subfields. A
  // netmail without it loses its zones in a packet (the packed header has
  // none), so it is built again from them at the head of the control block,
  // as netmail readers of JAM do. Echomail, and addresses without a zone,
  // get none.
  if (have_orig && have_dest && g.orig.zone != 0 && g.dest.zone != 0 &&
      !(header.attribute & kTypeEcho)) {
    auto node = [](const area::Addr& a) {
      return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
    };
    // Example: dest 2:5020/1 and orig 1:2/3 put "\x01INTL 2:5020/1 1:2/3" first, destination
    // before origin and points left out.
    out.control.insert(0, "\x01INTL " + node(g.dest) + " " + node(g.orig));
  }
  // The tail follows the text, keeping the subfields' order, so SEEN-BY and PATH lines end up
  // where they stood relative to each other.
  out.text = text + tail;
  return out;
}

}  // namespace jam
