// Stored *.MSG files for end-to-end tests, written and read here byte by
// byte (the 190-byte header and the text), independent of the program's
// own message base code.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// FTS-0001 attribute bits of the stored header.
enum MsgAttr : std::uint16_t {
  kAttrPvt = 0x0001,
  kAttrCrash = 0x0002,
  kAttrRcvd = 0x0004,
  kAttrSent = 0x0008,
  kAttrFile = 0x0010,
  kAttrTransit = 0x0020,
  kAttrOrphan = 0x0040,
  kAttrKillSent = 0x0080,
  kAttrLocal = 0x0100,
  kAttrHold = 0x0200,
  kAttrFreq = 0x0800,
};

struct MsgSpec {
  std::string from_name = "Ivan Petrov";
  std::string to_name = "Sysop";
  std::string subject = "hello";
  std::string from = "2:5020/10";  // zone:net/node or zone:net/node.point
  std::string to = "2:5020/1";
  std::uint16_t attr = kAttrPvt;
  std::time_t date = 0;  // 0 = now
  // The date field's text as it stands, in place of `date` (may be empty).
  std::optional<std::string> date_text{};
  // Body lines, each ended with CR in the file.
  std::vector<std::string> body = {"Hello, Sysop."};
  // INTL (zones of both nodes) and MSGID control lines; without both the
  // message is plain FTS-0001 netmail whose zones are nowhere.
  bool intl = true;
  bool msgid = true;
  // Extra control lines (without the leading 0x01), after INTL, FMPT and
  // TOPT (for point addresses) and MSGID.
  std::vector<std::string> kludges{};
  // Via lines (without 0x01 and "Via "), after the body.
  std::vector<std::string> vias{};
  // No text at all: the file is the header only.
  bool header_only = false;
};

// A local netmail from the node's sysop at 2:5020/1 to 2:5020/2, as an
// editor writes it.
MsgSpec LocalNetmail();

// The bytes of a stored message.
std::string MsgBytes(const MsgSpec& spec);
// Writes dir/<number><ext> (lower case as other programs on this system write them).
void WriteMsg(const std::string& dir, int number, const MsgSpec& spec,
              const std::string& ext = ".msg");
// Writes the messages as 1.msg, 2.msg, ... into dir, made when missing.
void WriteMsgs(const std::string& dir, const std::vector<MsgSpec>& specs);

struct StoredMsg {
  std::string from_name, to_name, subject, date;
  int orig_net = 0, orig_node = 0, dest_net = 0, dest_node = 0;
  std::uint16_t attr = 0;
  std::string text;  // everything after the header up to the first NUL

  // The text's lines (CR-separated) that are not control lines.
  std::vector<std::string> BodyLines() const;
  // The control lines without their 0x01.
  std::vector<std::string> ControlLines() const;
};

// Reads a stored message; false when the file is shorter than a header.
bool ReadMsg(const std::string& path, StoredMsg* msg);
// The numbered *.MSG files of a directory, in number order (names only).
std::vector<std::string> MsgNames(const std::string& dir);
// Adds the subjects of the directory's message files to *subjects; false
// (with the file's name in *why) when one is shorter than a header.
bool AddSubjects(const std::string& dir, std::vector<std::string>* subjects, std::string* why);

// How the messages "message 1" .. "message <count>" are spread over a list of
// subjects (the inputs of the tests that stop runs at random moments).
struct MessageCopies {
  std::vector<int> lost;  // numbers found nowhere
  int extra = 0;          // copies beyond the first, over all numbers
};
MessageCopies CountMessageCopies(const std::vector<std::string>& subjects, int count);
// FTS date text of t in UTC ("16 Dec 26  08:37:51").
std::string FtsDate(std::time_t t);
