// *.MSG bases shared with an independent tosser: netmail that Debian's
// CrashMail tossed from a packet is read by Velkor with every field the
// packet carried, and messages Velkor writes are exported by CrashMail.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ftn/fts_date.h"
#include "ftn/own_address.h"
#include "message/control_lines.h"
#include "msgbase/msg_as_msg.h"
#include "platform/shell.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "run_peer.h"
#include "support/file_util.h"
#include "support/logged_run_test.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

// The text lines as the dumpers show them: SOH as "^A".
std::string Shown(const std::string& line) {
  // Each SOH byte becomes the two characters "^A", so "\x01MSGID: 1:280/5 12345678" reads
  // "^AMSGID: 1:280/5 12345678". The stored lines at 429 are put in this form so they can be
  // compared with pktdump.py's lines at 469.
  std::string out;
  for (char c : line) out += c == '\x01' ? std::string("^A") : std::string(1, c);
  return out;
}

// Each kludge's name and value are joined by one space, and a kludge with no value gives just its
// name. Kludges without a name are dropped, so the expected lists below hold only named lines,
// each starting with the SOH its name carries.
std::vector<std::string> Lines(const Kludges& list) {
  std::vector<std::string> out;
  for (const Kludge& k : list) {
    if (!k.name) continue;
    std::string line = *k.name;
    if (k.value) line += " " + *k.value;
    out.push_back(line);
  }
  return out;
}

using MsgInteropTest = LoggedRunTest;

// ------------------------------------------------------------------------
// CrashMail tosses a packet into a *.MSG directory; Velkor reads it.

struct TossedMessage {
  std::string subject;
  std::string from_name, to_name;
  std::string date;
  std::uint32_t attr;  // as the packet carried them, plus Sent from the tosser
  std::string from, to;
  std::vector<std::string> kludges;
  // Text lines end in CR. A tear line and an Origin line do not end up here; the reader puts them
  // in vias.
  std::string body;
  // Holds every line the reader puts after the body, not only Via lines. The second message's tear
  // and Origin lines land here.
  std::vector<std::string> vias;
};

// mkpkt.py builds a packet from the JSON spec. CrashMail, with aka 2:5020/2, tosses it into a
// scratch tree, and Velkor's *.MSG reader then reads the resulting directory.
TEST_F(MsgInteropTest, NetmailTossedByCrashMailIsReadWithEveryField) {
  const std::string spec = R"json([
 {"from": "2:5020/1.3", "to": "2:5020/2.7", "from_name": "Point Three",
  "to_name": "Point Seven", "subject": "netmail to point",
  "text": "first line\n\nthird line after empty", "attr": "pvt,crash",
  "date": "05 Mar 26  18:04:33", "msgid": "2:5020/1.3 0000abcd",
  "kludges": ["PID: lab 1", "FLAGS DIR IMM"],
  "via": ["2:5020/9 @20260305.180000.UTC Other 1.0"]},
 {"from": "1:280/5", "to": "2:5020/2", "from_name": "Zone One", "to_name": "Lab Sysop",
  "subject": "across zones", "attr": "pvt,killsent,file",
  "text": "zone one text\n--- tear\n * Origin: far away (the best) (1:280/5)",
  "date": "31 Dec 25  23:59:59", "msgid": "1:280/5 12345678"},
 {"from": "2:5020/3", "to": "2:5020/2", "from_name": "A name of thirty-five characters xx",
  "to_name": "Lab Sysop",
  "subject": "A subject of seventy-one characters, the longest a packet can carry..",
  "text": "short\n", "attr": "pvt,rrq,arq", "date": "01 Jan 00  00:00:00",
  "msgid": "2:5020/3 00000001"}
])json";
  WriteFile(tmp_ / "spec.json", spec);
  ScriptResult mk = RunPeer(tmp_, "mkpkt.py", {tmp_ / "in.pkt", "--spec", tmp_ / "spec.json"});
  ASSERT_EQ(mk.status, 0) << Describe(mk);
  ScriptResult toss = RunPeer(tmp_, "crashmail-toss.sh",
                              {"--scratch", tmp_ / "toss", "--aka", "2:5020/2", tmp_ / "in.pkt"});
  ASSERT_EQ(toss.status, 0) << Describe(toss);
  const std::string netmail = tmp_ / "toss/areas/netmail";
  // The tosser's report must name the NETMAIL area as MSG format at this path with a count of 3,
  // one for each spec entry.
  ASSERT_NE(toss.out.find("AREA NETMAIL MSG " + netmail + " 3"), std::string::npos)
      << Describe(toss);

  // Point addresses come back as node addresses in INTL plus FMPT and TOPT lines, and every
  // message gains Sent. "FLAGS DIR IMM" shows up both as the Dir and Imm bits and as a kludge. The
  // packet's "file" attribute reads as Att, and each "\n" in the text becomes "\r".
  const TossedMessage expected[] = {
      {"netmail to point",
       "Point Three",
       "Point Seven",
       "05 Mar 26  18:04:33",
       cMSG::Pvt | cMSG::Cra | cMSG::Snt | cMSG::Dir | cMSG::Imm,
       "2:5020/1.3",
       "2:5020/2.7",
       {"\x01INTL 2:5020/2 2:5020/1",
        "\x01"
        "FMPT 3",
        "\x01TOPT 7", "\x01MSGID: 2:5020/1.3 0000abcd", "\x01PID: lab 1",
        "\x01"
        "FLAGS DIR IMM"},
       "first line\r\rthird line after empty\r",
       {"\x01Via 2:5020/9 @20260305.180000.UTC Other 1.0"}},
      {"across zones",
       "Zone One",
       "Lab Sysop",
       "31 Dec 25  23:59:59",
       cMSG::Pvt | cMSG::KS | cMSG::Att | cMSG::Snt,
       "1:280/5",
       "2:5020/2",
       {"\x01INTL 2:5020/2 1:280/5", "\x01MSGID: 1:280/5 12345678"},
       "zone one text\r",
       {"--- tear", " * Origin: far away (the best) (1:280/5)"}},
      {"A subject of seventy-one characters, the longest a packet can carry..",
       "A name of thirty-five characters xx",
       "Lab Sysop",
       "01 Jan 00  00:00:00",
       cMSG::Pvt | cMSG::RRQ | cMSG::ARQ | cMSG::Snt,
       "2:5020/3",
       "2:5020/2",
       {"\x01INTL 2:5020/2 2:5020/3", "\x01MSGID: 2:5020/3 00000001"},
       "short\r",
       {}},
  };

  MSGASMSG base;
  ASSERT_EQ(base.Set(netmail, ForScan), 1);
  // Messages are keyed by subject, so the test does not rely on the order of files in the
  // directory. The spec's subjects are distinct, and the size check at 283 catches a missing or
  // extra message.
  std::map<std::string, cMSG> read;
  // The do-while reads before it calls Next, so an empty directory must fail here rather than
  // inside ReadMsg.
  ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
  do {
    cMSG msg;
    ASSERT_EQ(base.ReadMsg(msg), ReadResult::Read) << base.MsgName();
    read[msg.Subject()] = msg;
  } while (base.Next() == WalkResult::AtMessage);
  ASSERT_EQ(read.size(), std::size(expected));

  for (const TossedMessage& e : expected) {
    SCOPED_TRACE(e.subject);
    ASSERT_TRUE(read.count(e.subject));
    cMSG& msg = read[e.subject];
    EXPECT_EQ(msg.FromName(), e.from_name);
    EXPECT_EQ(msg.ToName(), e.to_name);
    EXPECT_EQ(FtsDateText(msg.date), e.date);
    EXPECT_EQ(msg.attr, e.attr) << msg.AttrText();
    EXPECT_EQ(msg.fromAddr.Text(), e.from);
    EXPECT_EQ(msg.toAddr.Text(), e.to);
    // A node address reads with point 0 or absent; both print the same.
    EXPECT_EQ(ComponentNumber(msg.fromAddr.point),
              ComponentNumber(FtnAddr::FromText(e.from).point));
    EXPECT_EQ(ComponentNumber(msg.toAddr.point), ComponentNumber(FtnAddr::FromText(e.to).point));
    EXPECT_EQ(Lines(msg.kludges), e.kludges);
    ASSERT_TRUE(msg.body.has_value());
    EXPECT_EQ(*msg.body, e.body);
    EXPECT_EQ(Lines(msg.vias), e.vias);
  }
}

// ------------------------------------------------------------------------
// Velkor writes messages; CrashMail exports them into its outbound.

// One message of a packet as pktdump.py prints it.
struct DumpedMessage {
  // attrs is the text between the first "(" and the first ")" of the date line. lines are the "
  // | " lines with that prefix removed.
  std::string from_name, from, to_name, to, subject, date, attrs;
  std::vector<std::string> lines;
};

// "   from: Name padded    2:5020/1" -> name and address.
void NameAndAddress(const std::string& rest, std::string* name, std::string* addr) {
  // Trailing spaces are trimmed first. The address is whatever follows the last remaining space,
  // and the name is what precedes it, trimmed on both sides: "Velkor Sender   2:5020/1 " gives
  // "Velkor Sender" and "2:5020/1".
  std::string text = rest;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::size_t cut = text.find_last_of(' ');
  *addr = text.substr(cut + 1);
  std::string n = text.substr(0, cut);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  while (!n.empty() && n.front() == ' ') n.erase(0, 1);
  *name = n;
}

// Each "-- message " line opens a new record, and lines before the first one are ignored. Fields
// are matched by their fixed nine-character prefixes, hence substr(9).
std::vector<DumpedMessage> ParseDump(const std::string& dump) {
  std::vector<DumpedMessage> msgs;
  std::istringstream in(dump);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("-- message ", 0) == 0) {
      msgs.emplace_back();
      continue;
    }
    if (msgs.empty()) continue;
    DumpedMessage& m = msgs.back();
    if (line.rfind("   from: ", 0) == 0) {
      NameAndAddress(line.substr(9), &m.from_name, &m.from);
    } else if (line.rfind("   to:   ", 0) == 0) {
      NameAndAddress(line.substr(9), &m.to_name, &m.to);
    } else if (line.rfind("   subj: ", 0) == 0) {
      m.subject = line.substr(9);
    } else if (line.rfind("   date: ", 0) == 0) {
      // Nineteen characters is exactly the length of an FTS date such as "16 Dec 26  08:00:01": 9
      // characters, 2 spaces and 8 characters.
      m.date = line.substr(9, 19);
      std::size_t open = line.find('('), close = line.find(')');
      if (open != std::string::npos && close != std::string::npos)
        m.attrs = line.substr(open + 1, close - open - 1);
    } else if (line.rfind("   | ", 0) == 0) {
      m.lines.push_back(line.substr(5));
    }
  }
  return msgs;
}

struct Outgoing {
  const char* from;
  const char* to;
  const char* subject;
  std::uint32_t attr;
  const char* body;
  std::vector<const char*> vias;
  bool exported;
  // The names follow the usual outbound layout. The part before the dot is the net and node as hex
  // digits: 139c0002 is 5020/2 and 01180005 is 280/5. A point gets its own .pnt directory, another
  // zone gets an outbound.001-style directory, and .cut is the crash flavour.
  const char* packet;  // outbound file, relative to the outbound's parent
};

// Five messages with one fixed date are written into a fresh *.MSG directory, and the text of each
// is recorded as stored. CrashMail then exports the directory in place as 2:5020/1, and every
// exported message is looked for in its expected packet.
TEST_F(MsgInteropTest, MessagesWrittenByVelkorAreExportedByCrashMail) {
  std::string error;
  ASSERT_TRUE(SetMainAddress(FtnAddr::FromText("2:5020/1"), &error)) << error;
  Cfg.ForceINTL = true;  // zones travel in INTL lines
  Cfg.CreateMissingBase = true;
  const std::string netmail = tmp_ / "netmail";
  MSGASMSG base;
  ASSERT_EQ(base.Set(netmail, ForWrite), 1);
  base.Rewind();

  const Outgoing outgoing[] = {
      // CrashMail never exports 1.msg: a message that is not Local takes it.
      {"2:5020/1", "2:5020/2", "placeholder", cMSG::Pvt, "kept\r", {}, false, nullptr},
      {"2:5020/1",
       "2:5020/2",
       "plain netmail",
       cMSG::Pvt | cMSG::Loc,
       "Hello,\r\rsecond paragraph\r",
       {"--- Velkor", " * Origin: lab (2:5020/1)"},
       true,
       "outbound/139c0002.out"},
      {"2:5020/1.3",
       "2:5020/2.7",
       "point to point",
       cMSG::Pvt | cMSG::Loc | cMSG::Imm,
       "for the point\r",
       {},
       true,
       "outbound/139c0002.pnt/00000007.out"},
      {"2:5020/1",
       "1:280/5",
       "other zone",
       cMSG::Loc | cMSG::Cra,
       "far away\r",
       {},
       true,
       "outbound.001/01180005.cut"},
      {"2:5020/1", "2:5020/2", "already sent", cMSG::Loc | cMSG::Snt, "old\r", {}, false, nullptr},
  };
  const std::time_t date = ParseFtsDate("16 Dec 26  08:00:01");
  std::map<std::string, std::vector<std::string>> written_lines;  // by subject
  for (const Outgoing& o : outgoing) {
    cMSG msg;
    msg.fromAddr = FtnAddr::FromText(o.from);
    msg.toAddr = FtnAddr::FromText(o.to);
    msg.SetFromName("Velkor Sender");
    msg.SetToName("CrashMail Reader");
    msg.SetSubject(o.subject);
    msg.date = date;
    msg.attr = o.attr;
    msg.SetBody(o.body);
    for (const char* v : o.vias) msg.vias.Add(v);
    ASSERT_EQ(base.WriteNewMsg(msg), 1) << o.subject;
    // The text as stored: header, lines ended by CR, one NUL.
    std::string stored = ReadFile(base.BaseName() + std::to_string(base.MaxNumber()) + ".msg");
    ASSERT_GT(stored.size(), 191u);
    ASSERT_EQ(stored.back(), '\0');
    std::vector<std::string> lines;
    std::string text = stored.substr(190, stored.size() - 191);
    std::size_t pos = 0;
    // The text is split at each CR. Every stored line ends in CR, so each search finds one.
    while (pos < text.size()) {
      std::size_t cr = text.find('\r', pos);
      lines.push_back(Shown(text.substr(pos, cr - pos)));
      pos = cr + 1;
    }
    written_lines[o.subject] = lines;
  }
  // One file per message, numbered in write order, so "already sent" is 5.msg, the number the
  // export report names at 441.
  ASSERT_EQ(ListDir(netmail),
            (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg", "5.msg"}));

  ScriptResult ex = RunPeer(
      tmp_, "crashmail-export.sh",
      {"--scratch", tmp_ / "cm", "--in-place", "--aka", "2:5020/1", netmail, tmp_ / "outbound"});
  ASSERT_EQ(ex.status, 0) << Describe(ex);
  // The fifth message, already marked Sent, must be reported with its reason. No message may be
  // called unreadable.
  EXPECT_NE(ex.out.find("NOTEXPORTED 5 already-sent"), std::string::npos) << Describe(ex);
  EXPECT_EQ(ex.out.find("unreadable"), std::string::npos) << Describe(ex);

  for (const Outgoing& o : outgoing) {
    SCOPED_TRACE(o.subject);
    if (!o.exported) {
      // An unexported subject must not appear at the end of any line of the export output.
      EXPECT_EQ(ex.out.find(std::string(" ") + o.subject + "\n"), std::string::npos);
      continue;
    }
    const std::string packet = tmp_ / o.packet;
    ASSERT_TRUE(Exists(packet)) << Describe(ex);
    ScriptResult dump = RunPeer(tmp_, "pktdump.py", {packet});
    ASSERT_EQ(dump.status, 0) << Describe(dump);
    std::vector<DumpedMessage> msgs = ParseDump(dump.out);
    const DumpedMessage* found = nullptr;
    // If a packet carries the same subject twice, the last match wins.
    for (const DumpedMessage& m : msgs)
      if (m.subject == o.subject) found = &m;
    ASSERT_NE(found, nullptr) << dump.out;
    EXPECT_EQ(found->from, o.from);
    EXPECT_EQ(found->to, o.to);
    EXPECT_EQ(found->from_name, "Velkor Sender");
    EXPECT_EQ(found->to_name, "CrashMail Reader");
    EXPECT_EQ(found->date, "16 Dec 26  08:00:01");
    EXPECT_NE(found->attrs.find("pvt"), (o.attr & cMSG::Pvt) ? std::string::npos : 0u);
    // Every line we wrote arrives in order; CrashMail adds its Via line.
    const std::vector<std::string>& ours = written_lines[o.subject];
    // The first ours.size() lines must equal what Velkor stored. After them comes exactly one
    // extra line, CrashMail's Via naming 2:5020/1.
    ASSERT_GE(found->lines.size(), ours.size()) << dump.out;
    std::vector<std::string> head(found->lines.begin(), found->lines.begin() + ours.size());
    EXPECT_EQ(head, ours) << dump.out;
    ASSERT_EQ(found->lines.size(), ours.size() + 1) << dump.out;
    EXPECT_EQ(found->lines.back().rfind("^AVia 2:5020/1 @", 0), 0u) << dump.out;
  }
}

}  // namespace
