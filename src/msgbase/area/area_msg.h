// What the Squish and JAM storage engines exchange with the message-base
// layer: one generic message header, the control block and the text, the
// error codes of both formats, and the operations of an open area.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace area {

// Error codes shared by both formats (printed as numbers in log lines).
enum class Code : int {
  None = 0,
  BadFile = 2,  // bad or damaged file or header
  NoSpace = 4,  // a write failed
  NoEntry = 5,  // no such file or message
  BadArg = 6,
  Share = 9,    // the lock could not be had, or a frame is being rewritten
  BadMsg = 11,  // a free frame where a message should be (Squish)
  BadName = 13,
  Limit = 14,  // a 32-bit offset or number would overflow
};
inline int Number(Code c) {
  return static_cast<int>(c);
}

// Generic attribute bits (the Squish layout): the FTS-0001 word in the low
// 16 bits, then these.
inline constexpr std::uint32_t kAttrScanned = 0x00010000;
inline constexpr std::uint32_t kAttrUid = 0x00020000;
inline constexpr std::uint32_t kAttrLocked = 0x40000000;
inline constexpr std::uint32_t kAttrRead = 0x0004;

// Bits that Squish keeps only in the FLAGS control line and JAM also in its
// attribute word (Header::flags).
inline constexpr std::uint32_t kFlagDirect = 0x01;
inline constexpr std::uint32_t kFlagImmediate = 0x02;
inline constexpr std::uint32_t kFlagKillFile = 0x04;
inline constexpr std::uint32_t kFlagTruncFile = 0x08;
inline constexpr std::uint32_t kFlagArchiveSent = 0x10;

// Local wall-clock date and time; all zero means "no date".
struct DateFields {
  int year = 0;   // e.g. 2024
  int month = 0;  // 1..12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool Empty() const { return year == 0 && month == 0 && day == 0; }
  // The calendar fields as a struct tm (tm_isdst -1: for mktime or timegm).
  std::tm ToTm() const;
  // The calendar fields of a struct tm (from localtime_r or gmtime_r).
  static DateFields FromTm(const std::tm& tm);
};

struct Addr {
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
};

struct Header {
  std::uint32_t attr = 0;
  std::uint32_t flags = 0;
  std::string from;     // at most 36 bytes (35 from JAM)
  std::string to;       // at most 36 bytes
  std::string subject;  // at most 72 bytes
  Addr orig;
  Addr dest;
  DateFields written;
  DateFields arrived;
  std::string ftscDate;  // "DD Mon YY  HH:MM:SS" (Squish only)
  std::uint32_t replyTo = 0;
};

struct Message {
  Header header;
  std::string control;  // SOH lines back to back, no CR, no NUL
  std::string text;     // lines ended by CR, no NUL
  // What the area knows the stored message by, besides its number (Squish:
  // the UMSGID); 0 when it keeps none. Set by Read.
  std::uint32_t id = 0;
};

// One open area. Writes take the area's lock, re-read what they rely on and
// release the lock before returning.
class Area {
 public:
  virtual ~Area() = default;
  virtual void Close() = 0;
  // The highest message number, read afresh from the files; 0 when empty
  // or unreadable.
  virtual std::uint32_t HighMsg() = 0;
  // Looks message n up without reading it: None, NoEntry (absent), or the
  // damage found.
  virtual Code Probe(std::uint32_t n) = 0;
  // Where the message read as n with id (as for Write) stands now, in *now:
  // None when it is there, NoEntry when it is gone, or the damage found. An
  // area whose numbers are kept looks at n itself.
  virtual Code Locate(std::uint32_t n, std::uint32_t /*id*/, std::uint32_t* now) {
    *now = n;
    return Probe(n);
  }
  // The first number from `from` up to `last` that is not absent (present,
  // or damaged so that reading it reports the damage), in *found. NoEntry
  // when there is none, or when stop() turned true on the way: an area
  // whose numbers have long gaps (a large first number, many deleted
  // messages) is crossed one stored record at a time, never one number at
  // a time.
  virtual Code FindPresent(std::uint32_t from, std::uint32_t last,
                           const std::function<bool()>& stop, std::uint32_t* found) = 0;
  // What is wrong with the numbering of the area as a whole (stored
  // records that no number can name), "" when nothing; asked after HighMsg.
  virtual std::string NumberingProblem() const { return ""; }
  // The last failure in words: the damage found, the system's reason for a
  // failed read or write, or the lock another program held past the wait.
  const std::string& Problem() const { return problem_; }
  virtual Code Read(std::uint32_t n, Message* out) = 0;
  // A quick look at message n for a walk that asks only for its names, its
  // subject, its attributes and (with_date) its date written (out->from,
  // to, subject, attr, flags and written; the other fields are left alone),
  // right after the step that found it: what
  // that step read is taken as it is, and the text is not read. None only
  // when the message passes the checks of Read as far as they go without
  // reading the text (its parts lie within the files); any other answer
  // says nothing about the message, and Read tells. Nothing may be done
  // with a message on the strength of this look alone. BadArg where the
  // area has no such look.
  virtual Code ReadHead(std::uint32_t /*n*/, bool /*with_date*/, Header* /*out*/) {
    return Code::BadArg;
  }
  // n == 0 appends; otherwise message n is replaced. id is the Message::id
  // the message was read with, or 0: an area whose kills renumber the
  // messages after it finds the message by id wherever it stands now, and
  // answers NoEntry when it is gone, so another program's kill never turns
  // n into a different message.
  virtual Code Write(std::uint32_t n, std::uint32_t id, const Message& msg) = 0;
  // Kills message n, found by id as for Write; *killed (when not null) gets
  // the number it had.
  virtual Code Kill(std::uint32_t n, std::uint32_t id, std::uint32_t* killed) = 0;
  // True when a kill moves every later message down by one number (the
  // numbers are positions in the index), false when numbers are kept.
  virtual bool KillRenumbers() const = 0;
  // From now on a kill leaves its number in place, absent, and the numbers
  // after it where they are, until SettleKills (or Close) takes the killed
  // numbers out in one write. For a walk that kills message after message:
  // moving every later number at each kill costs the whole index each time.
  // KillRenumbers() is false meanwhile. An area whose kills keep numbers
  // has nothing to defer.
  virtual void DeferRenumbering() {}
  // Takes the numbers that kills left in place out of the numbering; the
  // later messages move down. None when there was nothing to take out.
  virtual Code SettleKills() { return Code::None; }

 protected:
  // Records text as the reason for c and returns c.
  Code Fail(Code c, std::string text) const {
    problem_ = std::move(text);
    return c;
  }
  mutable std::string problem_;
};

// "cannot write NAME: the system's reason" from errno.
std::string SystemFailure(const char* what, const std::string& file);
// The reason of a write that found the area's lock taken.
std::string LockFailure(const std::string& file);

// Converts INTL, FMPT and TOPT of a control block into the header's
// addresses (zones only when the INTL pairs match the header).
void ConvertControlInfo(const std::string& control, Header* header);

// The text between "prefix" and the next SOH (or the end) of the first piece
// of control that starts with prefix; false when there is none.
bool FindControlLine(const std::string& control, const char* prefix, std::string* value);
// Where the value of that control line begins, npos when there is none.
std::size_t ControlLineValue(std::string_view control, std::string_view prefix);

}  // namespace area
