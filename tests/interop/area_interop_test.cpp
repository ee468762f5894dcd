// Squish and JAM areas shared with independent tools: the real Squish area
// reads as sqdump.py decodes it, areas Velkor writes pass sqdump.py --check,
// CrashMail's JAM netmail reads with every field, and JAM areas Velkor
// writes read the same through fidonet-jam and jamdump.py.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../msgbase/area_dump.h"
#include "ftn/own_address.h"
#include "msgbase/msg_base.h"
#include "msgbase/squish/squish_area.h"
#include "run/log_stream.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "run_peer.h"
#include "support/file_util.h"
#include "support/logged_run_test.h"
#include "support/temp_dir.h"

namespace {

// Keeps lines whose first word is exactly word: "MSG" matches "MSG 1 ..." but not "MSGX ...". The
// peer scripts tag each output line with such a word.
std::vector<std::string> LinesStarting(const std::string& out, const std::string& word) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(word + " ", 0) == 0) lines.push_back(line);
  return lines;
}

// Each message of the stored area is formatted the way the dump script prints it and compared line
// by line, so any field the reader decodes differently fails at that message's number.
TEST(SquishInteropTest, RealAreaReadsAsSqdumpDecodesIt) {
  const std::string real = SharedDir() + "/data/real/squish/ru.linux.chainik";
  TempDir tmp;
  ScriptResult dump = RunPeer(tmp, "sqdump.py", {"--text", real});
  ASSERT_EQ(dump.status, 0) << Describe(dump);
  const std::vector<std::string> msgs = LinesStarting(dump.out, "MSG");
  const std::vector<std::string> texts = LinesStarting(dump.out, "TEXT");
  ASSERT_EQ(msgs.size(), 1834u);
  ASSERT_EQ(texts.size(), 1834u);
  std::unique_ptr<squish::SquishArea> a;
  ASSERT_EQ(squish::SquishArea::Open(real, false, &a), area::Code::None);
  ASSERT_EQ(a->HighMsg(), 1834u);
  // Fields only the dump prints (umsgid, textlen, ctrllen) are removed from its line, since the
  // line built here leaves them out.
  const std::regex stored_only(R"( umsgid=\d+| textlen=\d+ ctrllen=\d+)");
  for (std::uint32_t n = 1; n <= 1834; ++n) {
    area::Message m;
    ASSERT_EQ(a->Read(n, &m), area::Code::None) << n;
    const area::Header& h = m.header;
    char attr[16];
    // Eight zero-padded hex digits, matching how the dump prints attributes.
    std::snprintf(attr, sizeof attr, "0x%08x", h.attr);
    const std::string mine =
        "MSG " + std::to_string(n) + " from=\"" + Escaped(h.from) + "\" to=\"" + Escaped(h.to) +
        "\" subj=\"" + Escaped(h.subject) + "\" attr=" + attr + " orig=" + AddrText(h.orig) +
        " dest=" + AddrText(h.dest) + " written=" + DateText(h.written) +
        " arrived=" + DateText(h.arrived) + " ctrl=\"" + Escaped(m.control) +
        "\" replyto=" + std::to_string(h.replyTo) + " ftsc=\"" + Escaped(h.ftscDate) + "\"";
    ASSERT_EQ(mine, std::regex_replace(msgs[n - 1], stored_only, "")) << n;
    ASSERT_EQ("TEXT " + std::to_string(n) + " " + Escaped(m.text), texts[n - 1]) << n;
  }
}

// Every test uses main address 2:5020/1 and allows missing bases to be created, so Set(...,
// ForWrite) can make a new area in the temporary directory.
class AreaWriteInteropTest : public LoggedRunTest {
 protected:
  void SetUp() override {
    LoggedRunTest::SetUp();
    std::string error;
    ASSERT_TRUE(SetMainAddress(FtnAddr::FromText("2:5020/1"), &error));
    Cfg.CreateMissingBase = true;
  }
  // Everything in message i is derived from i, so a dumped line can be traced by subject back to
  // the call that wrote it. body_size decides how much a rewrite grows or shrinks the message.
  static cMSG Netmail(int i, std::size_t body_size) {
    cMSG m;
    m.SetFromName("Velkor Sender " + std::to_string(i));
    m.SetToName("Receiver " + std::to_string(i));
    m.SetSubject("subject " + std::to_string(i));
    m.fromAddr = FtnAddr::FromText("2:5020/1." + std::to_string(i));
    m.toAddr = FtnAddr::FromText("2:5020/2");
    m.date = 1705322096;
    m.attr = cMSG::Pvt | cMSG::Loc;
    m.kludges.Add("\x01MSGID: 2:5020/1." + std::to_string(i) + " 0000000" + std::to_string(i));
    m.SetBody("body " + std::to_string(i) + "\r" + std::string(body_size, 'b') + "\r");
    return m;
  }
  // Walks to the message with this subject.
  static bool StandOn(MsgBase& base, const std::string& subject) {
    // Leaves the base standing on the match, which RewriteMsg and DeleteMsg then act on. Returns
    // false for an empty base or when no subject matches.
    if (base.Rewind() != WalkResult::AtMessage) return false;
    do {
      cMSG m;
      if (base.ReadMsg(m) == ReadResult::Read && m.Subject() == subject) return true;
    } while (base.Next() == WalkResult::AtMessage);
    return false;
  }
};

// The Squish area goes through appends, a growing rewrite, a shrinking rewrite, deletes, and
// appends into freed space. After each step the external dump must show no BAD lines and list the
// subjects in the same order as expect.
TEST_F(AreaWriteInteropTest, SquishAreaStaysIntactThroughEveryKindOfWrite) {
  const std::string path = tmp_ / "sq/netmail";
  std::unique_ptr<MsgBase> base = CreateMsgBase("$" + path);
  ASSERT_EQ(base->Set("$" + path, ForWrite), 1);
  // expect mirrors the area: each helper below changes it the same way it changes the base.
  std::vector<std::string> expect;
  auto check = [&](const std::string& what) {
    SCOPED_TRACE(what);
    // A dump runs every check of --check too and prints BAD lines.
    ScriptResult d = RunPeer(tmp_, "sqdump.py", {path});
    EXPECT_EQ(d.status, 0) << Describe(d);
    EXPECT_TRUE(LinesStarting(d.out, "BAD").empty()) << d.out;
    std::vector<std::string> subjects;
    for (const std::string& line : LinesStarting(d.out, "MSG")) {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(line, m, std::regex(R"(subj="([^"]*)\")"))) << line;
      subjects.push_back(m[1]);
    }
    EXPECT_EQ(subjects, expect);
  };
  auto write = [&](int from, int to, std::size_t size) {
    // An ASSERT inside a lambda returns only from that lambda, so the test goes on after a failure
    // and the later checks report against expect.
    ASSERT_EQ(base->Open(), 1);
    for (int i = from; i <= to; ++i) {
      cMSG m = Netmail(i, size);
      ASSERT_EQ(base->WriteNewMsg(m), 1);
      expect.push_back("subject " + std::to_string(i));
    }
    // Closing after each step lets the external script see the files as they stand on disk between
    // steps.
    base->Close();
  };
  auto rewrite = [&](const std::string& current, int i, std::size_t size,
                     const std::string& subject) {
    ASSERT_EQ(base->Open(), 1);
    ASSERT_TRUE(StandOn(*base, current));
    cMSG m = Netmail(i, size);
    m.SetSubject(subject);
    ASSERT_EQ(base->RewriteMsg(m), 1);
    base->Close();
    // Renamed in place, so the rewritten message keeps its position in the expected order.
    for (std::string& s : expect)
      if (s == current) s = subject;
  };
  auto remove = [&](const std::string& subject) {
    ASSERT_EQ(base->Open(), 1);
    ASSERT_TRUE(StandOn(*base, subject));
    ASSERT_EQ(base->DeleteMsg(), 1);
    base->Close();
    expect.erase(std::find(expect.begin(), expect.end(), subject));
  };
  write(1, 5, 100);
  check("five new messages");
  rewrite("subject 3", 3, 2000, "subject 3 grown");
  check("a rewrite that grows message 3 (frame moved)");
  rewrite("subject 3 grown", 3, 10, "subject 3 shrunk");
  check("a rewrite that shrinks it again (in place)");
  remove("subject 1");
  remove("subject 3 shrunk");
  remove("subject 5");
  check("deletes of the first, a middle and the last message");
  write(6, 8, 50);
  check("new messages in the freed space");
  // The structural check alone must print exactly "CHECK ok".
  ScriptResult c = RunPeer(tmp_, "sqdump.py", {"--check", path});
  EXPECT_EQ(c.out, "CHECK ok\n") << Describe(c);
  // The fields Velkor wrote, as sqdump decodes them.
  ScriptResult d = RunPeer(tmp_, "sqdump.py", {path});
  const std::vector<std::string> msgs = LinesStarting(d.out, "MSG");
  // Five remain: 2, 4, 6, 7 and 8, after deleting 1, 3 and 5 and appending 6 to 8. So msgs[0] is
  // message 2.
  ASSERT_EQ(msgs.size(), 5u);
  EXPECT_NE(msgs[0].find("from=\"Velkor Sender 2\" to=\"Receiver 2\" subj=\"subject 2\" "
                         "attr=0x00020101 orig=2:5020/1.2 dest=2:5020/2.0 "
                         "written=2024-01-15T12:34:56"),
            std::string::npos)
      << msgs[0];
  EXPECT_NE(msgs[0].find("^AMSGID: 2:5020/1.2 00000002"), std::string::npos) << msgs[0];
  // The point of the from-address 2:5020/1.2 is also carried as an FMPT control line.
  EXPECT_NE(msgs[0].find("^AFMPT 2"), std::string::npos) << msgs[0];
  // One walk deleting several messages, the first among them: their
  // numbers are taken out at the close.
  ASSERT_EQ(base->Open(), 1);
  // After this walk deletes 2, 6 and 8, expect holds subjects 4 and 7, and the check runs only
  // after Close.
  for (WalkResult step = base->Rewind(); step == WalkResult::AtMessage; step = base->Next()) {
    cMSG m;
    ASSERT_EQ(base->ReadMsg(m), ReadResult::Read);
    if (m.Subject() == "subject 2" || m.Subject() == "subject 6" || m.Subject() == "subject 8") {
      ASSERT_EQ(base->DeleteMsg(), 1);
      expect.erase(std::find(expect.begin(), expect.end(), m.Subject()));
    }
  }
  base->Close();
  check("deletes of three messages in one walk");
  // Appending 9 and 10 leaves the order 4, 7, 9, 10.
  write(9, 10, 100);
  check("new messages after them");
  c = RunPeer(tmp_, "sqdump.py", {"--check", path});
  EXPECT_EQ(c.out, "CHECK ok\n") << Describe(c);
}

// A peer script builds a packet from the JSON spec, an external tosser puts it into a JAM netmail
// area, and the area is read back here. Base creation is turned off, so a wrong path fails instead
// of opening a new empty area.
TEST_F(AreaWriteInteropTest, CrashMailJamNetmailReadsWithEveryField) {
  const std::string spec = tmp_ / "netmail.json";
  WriteFile(spec, R"([
 {"from": "2:5020/2", "to": "2:5020/1", "from_name": "Peer Sender", "to_name": "Lab Sysop",
  "subject": "netmail to node", "date": "2024-01-15 12:34:56",
  "text": "first line\nsecond line", "msgid": "2:5020/2 0000f001", "pid": "mkpkt 1",
  "kludges": ["TZUTC: 0300", "CHRS: CP866 2"]},
 {"from": "2:5020/2.3", "to": "2:5020/1.7", "from_name": "Point Three",
  "to_name": "Point Seven", "subject": "between points", "date": "2024-02-29 23:59:58",
  "text": "hello points", "msgid": "2:5020/2.3 0000f002", "reply": "2:5020/2 0000f001"}
])");
  ScriptResult pkt = RunPeer(tmp_, "mkpkt.py", {tmp_ / "in.pkt", "--spec", spec});
  ASSERT_EQ(pkt.status, 0) << Describe(pkt);
  ScriptResult toss = RunPeer(tmp_, "crashmail-toss.sh",
                              {"--scratch", tmp_ / "toss", "--aka", "2:5020/1", "--netmail-format",
                               "JAM", tmp_ / "in.pkt"});
  ASSERT_EQ(toss.status, 0) << Describe(toss);
  // The '@' prefix selects a JAM base, as '$' selects Squish elsewhere in these tests.
  const std::string name = "@" + tmp_ / "toss/areas/netmail";
  Cfg.CreateMissingBase = false;
  std::unique_ptr<MsgBase> base = CreateMsgBase(name);
  ASSERT_EQ(base->Set(name, ForScan), 1);
  ASSERT_EQ(base->Open(), 1);
  std::vector<cMSG> read;
  ASSERT_EQ(base->Rewind(), WalkResult::AtMessage);
  do {
    cMSG m;
    ASSERT_EQ(base->ReadMsg(m), ReadResult::Read);
    read.push_back(m);
  } while (base->Next() == WalkResult::AtMessage);
  base->Close();
  ASSERT_EQ(read.size(), 2u);
  // Rebuilds a kludge as its name, a space and its value, so a line is found only when both parts
  // match exactly. A kludge with no value compares as its name alone.
  auto has = [](const cMSG& m, const std::string& line) {
    for (const Kludge& k : m.kludges)
      if (k.name && *k.name + (k.value ? " " + *k.value : "") == line) return true;
    return false;
  };
  EXPECT_EQ(read[0].FromName(), "Peer Sender");
  EXPECT_EQ(read[0].ToName(), "Lab Sysop");
  EXPECT_EQ(read[0].Subject(), "netmail to node");
  EXPECT_EQ(read[0].fromAddr.Text(), "2:5020/2");
  EXPECT_EQ(read[0].toAddr.Text(), "2:5020/1");
  EXPECT_EQ(read[0].date, 1705322096);
  EXPECT_TRUE(has(read[0], "\x01MSGID: 2:5020/2 0000f001"));
  EXPECT_TRUE(has(read[0], "\x01INTL 2:5020/1 2:5020/2"));  // built from the addresses
  EXPECT_TRUE(has(read[0], "\x01PID: mkpkt 1"));
  EXPECT_TRUE(has(read[0], "\x01TZUTC: 0300"));
  // The literal is split because "\x01C" would be read as a single hex escape, since C is a hex
  // digit.
  EXPECT_TRUE(has(read[0],
                  "\x01"
                  "CHRS: CP866 2"));
  ASSERT_TRUE(read[0].body.has_value());
  // The spec's LF line ends come back as CR, and the body must start with those lines; anything
  // after them is allowed.
  EXPECT_EQ(read[0].body->rfind("first line\rsecond line\r", 0), 0u) << *read[0].body;
  EXPECT_TRUE(read[0].Has(cMSG::Snt));  // CrashMail marks tossed netmail sent
  EXPECT_EQ(read[1].fromAddr.Text(), "2:5020/2.3");
  EXPECT_EQ(read[1].toAddr.Text(), "2:5020/1.7");
  EXPECT_EQ(read[1].ToName(), "Point Seven");
  EXPECT_TRUE(has(read[1], "\x01REPLY: 2:5020/2 0000f001"));
  EXPECT_EQ(read[1].date, 1709251198);
}

// Writes four messages, grows message 2 from 20 to 500 body bytes under a new subject, deletes 3
// and appends 5, all in one open session. Two independent readers then read the area.
TEST_F(AreaWriteInteropTest, JamAreaVelkorWritesReadsTheSameInFidonetJamAndJamdump) {
  const std::string path = tmp_ / "jam/netmail";
  std::unique_ptr<MsgBase> base = CreateMsgBase("@" + path);
  ASSERT_EQ(base->Set("@" + path, ForWrite), 1);
  ASSERT_EQ(base->Open(), 1);
  for (int i = 1; i <= 4; ++i) {
    cMSG m = Netmail(i, 20);
    ASSERT_EQ(base->WriteNewMsg(m), 1);
  }
  ASSERT_TRUE(StandOn(*base, "subject 2"));
  cMSG grown = Netmail(2, 500);
  grown.SetSubject("subject 2 rewritten");
  ASSERT_EQ(base->RewriteMsg(grown), 1);
  ASSERT_TRUE(StandOn(*base, "subject 3"));
  ASSERT_EQ(base->DeleteMsg(), 1);
  cMSG fifth = Netmail(5, 5);
  ASSERT_EQ(base->WriteNewMsg(fifth), 1);
  base->Close();

  ScriptResult fj = RunPeer(tmp_, "fidonet-jam.sh", {path});
  ASSERT_EQ(fj.status, 0) << Describe(fj);
  EXPECT_NE(fj.out.find("COUNT 4"), std::string::npos) << fj.out;
  const std::vector<std::string> msgs = LinesStarting(fj.out, "MSG");
  ASSERT_EQ(msgs.size(), 4u) << fj.out;
  // The reader numbers the remaining messages 1 to 4 by position, while names and addresses carry
  // the original i. So msgs[k] has position k+1 but numbers[k] in its text.
  const int numbers[] = {1, 2, 4, 5};
  const char* subjects[] = {"subject 1", "subject 2 rewritten", "subject 4", "subject 5"};
  for (int k = 0; k < 4; ++k) {
    const std::string i = std::to_string(numbers[k]);
    const std::string want =
        "MSG " + std::to_string(k + 1) + " from=\"Velkor Sender " + i + "\" to=\"Receiver " + i +
        "\" subj=\"" + subjects[k] + "\" orig=2:5020/1." + i +
        " dest=2:5020/2 written=2024-01-15T12:34:56 msgid=\"2:5020/1." + i + " 0000000" + i + "\"";
    // Only the start of each line is compared, so any fields the reader prints after msgid are
    // ignored.
    EXPECT_EQ(msgs[k].rfind(want, 0), 0u) << msgs[k] << "\nwanted: " << want;
  }
  // The brief dump is checked only for its exit status and for the rewritten subject.
  ScriptResult jd = RunPeer(tmp_, "jamdump.py", {"--brief", path});
  EXPECT_EQ(jd.status, 0) << Describe(jd);
  EXPECT_NE(jd.out.find("subject 2 rewritten"), std::string::npos) << jd.out;
}

}  // namespace
