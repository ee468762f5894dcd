// The in-memory message: header fields, attribute and state bits, and the
// message text split into control lines, body and tail lines. Every base
// fills it when reading and takes it when writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <list>
#include <optional>
#include <string>
#include <string_view>

#include "ftn/ftn_addr.h"
#include "platform/file_system_seam.h"

// One control or tail line, cut at its first space into name and value.
// A null name marks a deleted line: it stays in its list and is not written.
// A null value means the line had no space.
struct Kludge {
  std::optional<std::string> name;
  std::optional<std::string> value;

  Kludge() = default;
  Kludge(std::optional<std::string> n, std::optional<std::string> v)
      : name(std::move(n)), value(std::move(v)) {}

  // Replaces both texts; (nullopt, nullopt) marks the line deleted.
  void Set(std::optional<std::string> n, std::optional<std::string> v);
  bool Deleted() const { return !name.has_value(); }

  // Writes the name (when not empty), then " " and the value (when not
  // empty), then CR. 1 on success, 0 when a write fails.
  int Save(std::FILE* stream) const;
  // The same bytes appended to out.
  void AppendTo(std::string& out) const;
  // One debug line: 'name' --- 'value'.
  void Print() const;
};

// An owning list of lines in the order they were read or added.
class Kludges {
 public:
  using List = std::list<Kludge>;

  // Appends one line split into name and value. Trailing spaces are
  // removed; a line that is empty then adds nothing.
  void Add(std::string_view line);
  // Appends a line as given (no splitting).
  void Append(Kludge line) { lines_.push_back(std::move(line)); }
  void Clear() { lines_.clear(); }
  // Debug lines for every line (Kludge::Print).
  void Print() const;

  bool Empty() const { return lines_.empty(); }
  std::size_t Size() const { return lines_.size(); }
  Kludge* Last() { return lines_.empty() ? nullptr : &lines_.back(); }
  void RemoveLast() {
    if (!lines_.empty()) lines_.pop_back();
  }

  List::iterator begin() { return lines_.begin(); }
  List::iterator end() { return lines_.end(); }
  List::const_iterator begin() const { return lines_.begin(); }
  List::const_iterator end() const { return lines_.end(); }
  List& lines() { return lines_; }
  const List& lines() const { return lines_; }

 private:
  List lines_;
};

// Fixed header field sizes (a text that fills its field has no NUL).
inline constexpr std::size_t kSubjectSize = 72;
inline constexpr std::size_t kNameSize = 36;
inline constexpr std::size_t kFillSize = 8;
inline constexpr std::size_t kAreaNameSize = 128;
inline constexpr std::size_t kRoutedViaSize = 128;

class cMSG {
 public:
  // Attribute and state bits of `attr`. K/S and A/S are KS and AS here.
  enum Attr : std::uint32_t {
    Echomail = 1u << 0,  // the text began with an "AREA:" line
    NewMsgId = 1u << 2,  // write a fresh MSGID when the message is written
    Pvt = 1u << 3,
    Cra = 1u << 4,
    Rcv = 1u << 5,
    Snt = 1u << 6,
    Att = 1u << 7,
    Trn = 1u << 8,
    Orp = 1u << 9,
    KS = 1u << 10,  // kill when sent
    Loc = 1u << 11,
    Hld = 1u << 12,
    FRQ = 1u << 13,
    RRQ = 1u << 14,
    IRR = 1u << 15,
    ARQ = 1u << 16,
    FURQ = 1u << 17,
    Dir = 1u << 18,
    Imm = 1u << 19,
    Cfm = 1u << 20,
    Empty = 1u << 21,  // the message has no body
    TFS = 1u << 22,
    KFS = 1u << 23,
    Scn = 1u << 24,
    Lok = 1u << 25,
    AS = 1u << 26,  // archive when sent
  };

  // The body between control lines and tail, lines ended by CR; nullopt
  // when the message has no body (then Empty is set).
  std::optional<std::string> body;
  FtnAddr fromAddr;
  FtnAddr toAddr;
  char subject[kSubjectSize];
  char fromName[kNameSize];
  char toName[kNameSize];
  Kludges kludges;  // control lines (SOH lines before the body, "AREA:")
  Kludges vias;     // tail lines: tearline, origin, SEEN-BY, Via, PATH ...
  std::time_t date = 0;
  std::uint32_t cost = 0;
  std::uint32_t timesRead = 0;
  std::uint32_t replyTo = 0;
  std::uint32_t nextReply = 0;
  unsigned char fill[kFillSize];
  char areaName[kAreaNameSize];
  char routedVia[kRoutedViaSize];
  std::uint32_t attr = Empty;
  // Read from another node's packet (not stored): its attribute word was
  // set elsewhere, so its Local bit does not make it this system's own.
  bool fromPacket = false;
  // Set by a route that kept the message and marked it Sent: a later
  // route of the same reading still sends it (the Sent it refuses is the
  // one a message carried when it was read).
  bool sentByRoute = false;

  cMSG();
  cMSG(const cMSG&) = default;
  cMSG& operator=(const cMSG&) = default;

  // Empties everything except `date`: no body, zero texts, absent
  // addresses, zero words, attr = Empty alone, no lines.
  void Clear();

  // The body becomes a copy of length bytes (cut at a NUL); Empty cleared.
  void SetBody(const char* bytes, std::size_t length);
  void SetBody(std::string_view text) { SetBody(text.data(), text.size()); }

  // Fixed-size text fields: set with truncation to the field size (NUL
  // padded), read as the text up to the first NUL or the field end.
  void SetSubject(std::string_view text);
  void SetFromName(std::string_view text);
  void SetToName(std::string_view text);
  void SetAreaName(std::string_view text);   // at most 127 characters
  void SetRoutedVia(std::string_view text);  // at most 127 characters
  std::string Subject() const;
  std::string FromName() const;
  std::string ToName() const;
  std::string AreaName() const;
  std::string RoutedVia() const;

  bool Has(std::uint32_t bits) const { return (attr & bits) != 0; }

  // Text words of the set bits in table order ("Pvt K/S A/S").
  std::string AttrText() const;
  // FLAGS words of the set Dir, Imm, Cfm, TFS, KFS, Lok, A/S bits.
  std::string FlagsText() const;
  // The FTS-0001 attribute word of the bits Pvt..FURQ.
  std::uint16_t ToFtsAttr() const;
  // Sets (never clears) Pvt..FURQ for the FTS bits in word.
  void FromFtsAttr(std::uint16_t word);

  // Maps each byte of body, subject and names through table[256].
  void Recode(const unsigned char* table);
  // Via lines (in vias, then kludges) whose value contains text.
  int CountLoops(const char* text) const;
  // CR count of the body, plus 1 when it does not end with CR; 0 without.
  int LineCount() const;
  unsigned ByteCount() const;
  // Debug dump at level 105.
  void Dump() const;
};

// Serial for generated MSGID lines (and unique packet names): the current
// time times 8, counting up within the run. With a serial file set, serials
// are taken from it in blocks under a lock, never below the last one handed
// out there: later runs and other processes on the node do not repeat them.
std::uint32_t NextMsgIdSerial();
// The file that keeps the next free serial across runs, written through fs;
// empty: none (each run then only counts up from its own start).
void SetMsgIdSerialFile(std::string_view path,
                        platform::FileSystem& fs = platform::RealFileSystem());
