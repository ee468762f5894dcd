/*
 * Builds and parses the bytes of stored *.MSG netmail directly. MsgBytes lays a MsgSpec into a
 * fixed 190-byte header of NUL-padded text fields and little-endian 16-bit words, then appends
 * CR-ended control lines, body lines, Via lines and a closing NUL. ReadMsg reverses that layout
 * into a StoredMsg, whose BodyLines and ControlLines split the text on CR and sort the lines by a
 * leading 0x01. MsgNames orders a directory's numeric .msg/.MSG files by number, which AddSubjects
 * reads in turn, and CountMessageCopies tallies the "message N" subjects it gathers into lost and
 * duplicated numbers.
 */
#include "msg_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "support/file_util.h"

namespace {

struct Addr {
  int zone = 0, net = 0, node = 0, point = 0;
};

Addr ParseAddr(const std::string& text) {
  Addr a;
  // sscanf stops at the first part that does not match, so "2:5020/10" leaves point at 0, and
  // unparsed parts keep their zero defaults.
  std::sscanf(text.c_str(), "%d:%d/%d.%d", &a.zone, &a.net, &a.node, &a.point);
  return a;
}

// zone:net/node of an address (INTL names nodes, never points).
std::string NodeText(const Addr& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
}

void PutField(std::string& header, std::size_t offset, std::size_t size, const std::string& text) {
  // Replaces exactly as many bytes as it writes, so the header keeps its length; text longer than
  // size is cut, and shorter text leaves the zero fill behind it as the terminator.
  header.replace(offset, std::min(size, text.size()), text.substr(0, size));
}

void PutWord(std::string& header, std::size_t offset, int value) {
  // Low byte first; only the low 16 bits of value are stored, so a negative or larger value wraps.
  header[offset] = static_cast<char>(value & 0xFF);
  header[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

int Word(const std::string& bytes, std::size_t offset) {
  return static_cast<unsigned char>(bytes[offset]) |
         (static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

std::string Field(const std::string& bytes, std::size_t offset, std::size_t size) {
  std::string text = bytes.substr(offset, size);
  // Stops at the first NUL, so a field filled to its full size comes back whole.
  return text.substr(0, text.find('\0'));
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    // A final CR adds no empty last line, but two CRs in a row give an empty line between them;
    // empty text gives no lines.
    std::size_t cr = text.find('\r', start);
    if (cr == std::string::npos) cr = text.size();
    lines.push_back(text.substr(start, cr - start));
    start = cr + 1;
  }
  return lines;
}

}  // namespace

std::string FtsDate(std::time_t t) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  // Always 19 characters, such as "05 Mar 00  14:05:10", with two spaces before the time and the
  // year taken modulo 100.
  std::snprintf(buf, sizeof buf, "%02d %s %02d  %02d:%02d:%02d", tm.tm_mday, kMonths[tm.tm_mon],
                tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string MsgBytes(const MsgSpec& spec) {
  std::string header(190, '\0');
  Addr from = ParseAddr(spec.from);
  Addr to = ParseAddr(spec.to);
  PutField(header, 0, 36, spec.from_name);
  PutField(header, 36, 36, spec.to_name);
  PutField(header, 72, 72, spec.subject);
  // Only 19 of the 20 date bytes (144 to 163) are written, so byte 163 stays NUL; a date of 0
  // means the current time.
  PutField(header, 144, 19,
           spec.date_text ? *spec.date_text : FtsDate(spec.date ? spec.date : std::time(nullptr)));
  PutWord(header, 166, to.node);
  PutWord(header, 168, from.node);
  PutWord(header, 172, from.net);
  PutWord(header, 174, to.net);
  PutWord(header, 186, spec.attr);
  // Header-only output has no closing NUL, so ReadMsg yields empty text for it.
  if (spec.header_only) return header;
  std::string text;
  // INTL names nodes only; the points travel in the FMPT and TOPT lines below.
  if (spec.intl) text += "\x01INTL " + NodeText(to) + " " + NodeText(from) + "\r";
  if (from.point != 0)
    text +=
        "\x01"
        "FMPT " +
        std::to_string(from.point) + "\r";
  if (to.point != 0) text += "\x01TOPT " + std::to_string(to.point) + "\r";
  // Every message gets the same fixed serial after its origin address.
  if (spec.msgid) text += "\x01MSGID: " + spec.from + " 1a2b3c4d\r";
  for (const std::string& k : spec.kludges) text += "\x01" + k + "\r";
  for (const std::string& line : spec.body) text += line + "\r";
  for (const std::string& v : spec.vias) text += "\x01Via " + v + "\r";
  // The trailing NUL marks the end of the text for ReadMsg.
  return header + text + std::string(1, '\0');
}

void WriteMsg(const std::string& dir, int number, const MsgSpec& spec, const std::string& ext) {
  WriteFile(dir + "/" + std::to_string(number) + ext, MsgBytes(spec));
}

bool ReadMsg(const std::string& path, StoredMsg* msg) {
  std::string bytes = ReadFile(path);
  if (bytes.size() < 190) return false;
  msg->from_name = Field(bytes, 0, 36);
  msg->to_name = Field(bytes, 36, 36);
  msg->subject = Field(bytes, 72, 72);
  // Reads the full 20-byte date field, one more byte than MsgBytes writes.
  msg->date = Field(bytes, 144, 20);
  msg->dest_node = Word(bytes, 166);
  msg->orig_node = Word(bytes, 168);
  msg->orig_net = Word(bytes, 172);
  msg->dest_net = Word(bytes, 174);
  msg->attr = static_cast<std::uint16_t>(Word(bytes, 186));
  std::string text = bytes.substr(190);
  msg->text = text.substr(0, text.find('\0'));
  return true;
}

std::vector<std::string> StoredMsg::BodyLines() const {
  std::vector<std::string> out;
  for (const std::string& line : TextLines(text)) {
    // Empty lines count as body lines.
    if (line.empty() || line[0] != '\x01') out.push_back(line);
  }
  return out;
}

std::vector<std::string> StoredMsg::ControlLines() const {
  std::vector<std::string> out;
  for (const std::string& line : TextLines(text)) {
    if (!line.empty() && line[0] == '\x01') out.push_back(line.substr(1));
  }
  return out;
}

std::vector<std::string> MsgNames(const std::string& dir) {
  std::vector<std::pair<long, std::string>> numbered;
  for (const std::string& name : ListDir(dir)) {
    std::size_t dot = name.find('.');
    // A name starting with a dot has no number and is skipped.
    if (dot == std::string::npos || dot == 0) continue;
    std::string ext = name.substr(dot);
    // The extension runs from the first dot, so "1.msg.tmp" is rejected.
    if (ext != ".MSG" && ext != ".msg") continue;
    std::string digits = name.substr(0, dot);
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    // Sorting pairs orders by number, so "9.msg" comes before "10.msg"; equal numbers such as
    // "01.msg" and "1.msg" fall back to name order.
    numbered.emplace_back(std::atol(digits.c_str()), name);
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> out;
  for (auto& [n, name] : numbered) out.push_back(name);
  return out;
}

void WriteMsgs(const std::string& dir, const std::vector<MsgSpec>& specs) {
  std::filesystem::create_directories(dir);
  // Numbers start at 1 and each file uses WriteMsg's default ".msg" extension.
  for (std::size_t i = 0; i < specs.size(); ++i) WriteMsg(dir, static_cast<int>(i + 1), specs[i]);
}

MsgSpec LocalNetmail() {
  return MsgSpec{.from_name = "Sysop",
                 .to_name = "Node Two",
                 .subject = "Hello",
                 .from = "2:5020/1",
                 .to = "2:5020/2",
                 .attr = kAttrPvt | kAttrLocal,
                 .date = 952265110,  // 05 Mar 00  14:05:10
                 .body = {"line one", "line two"}};
}

bool AddSubjects(const std::string& dir, std::vector<std::string>* subjects, std::string* why) {
  for (const std::string& name : MsgNames(dir)) {
    StoredMsg msg;
    if (!ReadMsg(dir + "/" + name, &msg)) {
      *why = name + " unreadable";
      // Stops at the first short file; subjects added before it stay in *subjects.
      return false;
    }
    subjects->push_back(msg.subject);
  }
  return true;
}

MessageCopies CountMessageCopies(const std::vector<std::string>& subjects, int count) {
  std::map<std::string, int> seen;
  // Subjects that are not of the form "message N", or whose N exceeds count, are counted here but
  // never looked at.
  for (const std::string& s : subjects) ++seen[s];
  MessageCopies copies;
  for (int n = 1; n <= count; ++n) {
    // Example: subjects {"message 1", "message 1", "message 3"} with count 3 give lost {2} and
    // extra 1.
    const int found = seen["message " + std::to_string(n)];
    if (found == 0) copies.lost.push_back(n);
    copies.extra += found > 1 ? found - 1 : 0;
  }
  return copies;
}
