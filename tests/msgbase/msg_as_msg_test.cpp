#include "msgbase/msg_as_msg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ftn/fts_date.h"
#include "ftn/own_address.h"
#include "platform/file_system.h"
#include "run/log_stream.h"
#include "run/run_mode.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "support/file_size_limit.h"
#include "support/file_util.h"
#include "support/logged_run_test.h"
#include "support/temp_dir.h"

namespace {

// A stored-message header built byte by byte, independent of the code
// under test.
struct HeaderSpec {
  std::string from = "Sender";
  std::string to = "Addressee";
  std::string subject = "Subject";
  std::string date = "05 Mar 99  18:04:33";
  unsigned dest_node = 2, orig_node = 1, dest_net = 5020, orig_net = 5020;
  unsigned attr = 0x0100;
  unsigned times_read = 0, cost = 0, reply_to = 0, next_reply = 0;
  std::string fill = std::string(8, '\0');
};

void PutField(std::string& h, std::size_t off, std::size_t size, const std::string& text) {
  h.replace(off, std::min(size, text.size()), text.substr(0, size));
}
void PutWord(std::string& h, std::size_t off, unsigned v) {
  h[off] = static_cast<char>(v & 0xFF);
  h[off + 1] = static_cast<char>((v >> 8) & 0xFF);
}

std::string Header(const HeaderSpec& s) {
  std::string h(190, '\0');
  PutField(h, 0, 36, s.from);
  PutField(h, 36, 36, s.to);
  PutField(h, 72, 72, s.subject);
  PutField(h, 144, 20, s.date);
  PutWord(h, 164, s.times_read);
  PutWord(h, 166, s.dest_node);
  PutWord(h, 168, s.orig_node);
  PutWord(h, 170, s.cost);
  PutWord(h, 172, s.orig_net);
  PutWord(h, 174, s.dest_net);
  PutField(h, 176, 8, s.fill);
  PutWord(h, 184, s.reply_to);
  PutWord(h, 186, s.attr);
  PutWord(h, 188, s.next_reply);
  return h;
}

std::string MsgFile(const std::string& text, const HeaderSpec& spec = {}) {
  return Header(spec) + text + std::string(1, '\0');
}

class MsgAsMsgTest : public LoggedRunTest {
 protected:
  void SetUp() override {
    LoggedRunTest::SetUp();
    std::string error;
    ASSERT_TRUE(SetMainAddress(FtnAddr::FromText("2:5020/1"), &error));
  }
  std::string Dir() const { return tmp_ / "base"; }
  std::string Path(const std::string& name) const { return Dir() + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) { WriteFile(Path(name), bytes); }
  bool LogHas(const std::string& text) const {
    for (const std::string& line : LogNow())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // Binds a base to Dir() and rewinds it.
  WalkResult Bind(MSGASMSG& base) {
    EXPECT_EQ(base.Set(Dir(), ForScan), 1);
    return base.Rewind();
  }
  std::vector<std::uint32_t> Walk(MSGASMSG& base) {
    std::vector<std::uint32_t> seen;
    if (base.Rewind() != WalkResult::AtMessage) return seen;
    do seen.push_back(base.Current());
    while (base.Next() == WalkResult::AtMessage);
    return seen;
  }

};

TEST_F(MsgAsMsgTest, WalksNumberedFilesInAnyLetterCase) {
  Put("10.MSG", MsgFile("ten\r"));
  Put("3.msg", MsgFile("three\r"));
  Put("7.Msg", MsgFile("seven\r"));
  Put("0012.MSG", MsgFile("twelve\r"));
  Put("1a.MSG", MsgFile("letter\r"));
  Put("5.txt", MsgFile("other\r"));
  Put("0.msg", MsgFile("zero\r"));
  MSGASMSG base;
  ASSERT_EQ(Bind(base), WalkResult::AtMessage);
  EXPECT_EQ(Walk(base), (std::vector<std::uint32_t>{3, 7, 10, 12}));
  EXPECT_EQ(base.MaxNumber(), 12u);
  EXPECT_EQ(base.Next(), WalkResult::AtEnd);
  EXPECT_EQ(base.Current(), 0u);
  EXPECT_TRUE(LogHas("File '1a.MSG' matched with mask."));
  EXPECT_FALSE(LogHas("1a is a number"));
  // Reading uses the real file name.
  ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
  base.Next();
  EXPECT_EQ(base.MsgName(), Path("7.Msg"));
  cMSG msg;
  ASSERT_EQ(base.ReadMsg(msg), ReadResult::Read);
  EXPECT_EQ(*msg.body, "seven\r");
}

TEST_F(MsgAsMsgTest, RenumbersToOneToN) {
  Put("3.MSG", MsgFile("three\r"));
  Put("7.msg", MsgFile("seven\r"));
  Put("10.MSG", MsgFile("ten\r"));
  MSGASMSG base;
  ASSERT_EQ(Bind(base), WalkResult::AtMessage);
  ASSERT_EQ(base.Renumber(), 1);
  EXPECT_EQ(ListDir(Dir()), (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));
  EXPECT_EQ(ReadFile(Path("1.msg")), MsgFile("three\r"));
  EXPECT_EQ(ReadFile(Path("2.msg")), MsgFile("seven\r"));
  EXPECT_EQ(ReadFile(Path("3.msg")), MsgFile("ten\r"));
  EXPECT_TRUE(LogHas("Rename '" + Path("3.MSG") + "' to '" + Path("1.msg") + "'"));
  EXPECT_EQ(Walk(base), (std::vector<std::uint32_t>{1, 2, 3}));
  // Already dense: nothing moves; an empty base is fine.
  ASSERT_EQ(base.Renumber(), 1);
  EXPECT_EQ(ListDir(Dir()), (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));
  TempDir empty;
  MSGASMSG none;
  ASSERT_EQ(none.Set(empty.path(), ForScan), 1);
  EXPECT_EQ(none.Renumber(), 1);
}

TEST_F(MsgAsMsgTest, RenumberKeepsOrderOfManyMessages) {
  std::vector<int> numbers;
  for (int i = 0; i < 300; ++i) numbers.push_back(5 + i * 7);
  // The text of message n, appended in steps: GCC 12 warns of an overlap in
  // "n" + a string.
  const auto text = [](int n) {
    std::string t = "n";
    t += std::to_string(n);
    t += '\r';
    return t;
  };
  for (int n : numbers) Put(std::to_string(n) + ".msg", MsgFile(text(n)));
  MSGASMSG base;
  ASSERT_EQ(Bind(base), WalkResult::AtMessage);
  ASSERT_EQ(base.Renumber(), 1);
  for (std::size_t k = 0; k < numbers.size(); ++k)
    ASSERT_EQ(ReadFile(Path(std::to_string(k + 1) + ".msg")), MsgFile(text(numbers[k])));
  EXPECT_EQ(ListDir(Dir()).size(), numbers.size());
}

TEST_F(MsgAsMsgTest, DeleteThenNextReachesTheFollowingMessage) {
  Put("1.msg", MsgFile("one\r"));
  Put("2.msg", MsgFile("two\r"));
  Put("4.msg", MsgFile("four\r"));
  MSGASMSG base;
  ASSERT_EQ(Bind(base), WalkResult::AtMessage);
  ASSERT_EQ(base.Next(), WalkResult::AtMessage);  // on 2
  ASSERT_EQ(base.DeleteMsg(), 1);
  EXPECT_FALSE(Exists(Path("2.msg")));
  ASSERT_EQ(base.Next(), WalkResult::AtMessage);
  EXPECT_EQ(base.Current(), 4u);
  cMSG msg;
  ASSERT_EQ(base.ReadMsg(msg), ReadResult::Read);
  EXPECT_EQ(*msg.body, "four\r");
  // A second delete of a number no longer present touches nothing.
  base.Rewind();
  Put("2.msg", MsgFile("again\r"));  // appears after the listing
  base.Next();
  EXPECT_EQ(base.Current(), 4u);
  MSGASMSG fresh;
  ASSERT_EQ(fresh.Set(Dir(), ForScan), 1);
  // Not rewound: nothing is known to be present.
  EXPECT_EQ(fresh.DeleteMsg(), 1);
  EXPECT_TRUE(Exists(Path("2.msg")));
}

TEST_F(MsgAsMsgTest, FailedDeleteKeepsTheMessageKnown) {
  Put("3.MSG", MsgFile("three\r"));
  MSGASMSG base;
  ASSERT_EQ(Bind(base), WalkResult::AtMessage);
  // Now a directory with something in it: it cannot be removed.
  std::remove(Path("3.MSG").c_str());
  WriteFile(Path("3.MSG/inner"), "x");
  EXPECT_EQ(base.DeleteMsg(), 0);
  // Error lines and later actions still name the file as it is stored.
  EXPECT_EQ(base.MsgName(), Dir() + "/3.MSG");
}

// Files of any letter case that another program makes after the listing,
// before the first write or between writes (seen through the directory
// watch, or by looking), keep their numbers and their contents.
TEST_F(MsgAsMsgTest, WriteNewMsgSkipsNumbersCreatedMeanwhile) {
  Put("5.msg", MsgFile("five\r"));
  MSGASMSG base;
  ASSERT_EQ(Bind(base), WalkResult::AtMessage);
  cMSG msg;
  msg.fromAddr = FtnAddr::FromText("2:5020/1");
  msg.toAddr = FtnAddr::FromText("2:5020/2");
  msg.SetBody("ours\r");
  const struct {
    std::vector<std::string> theirs;  // made by another program before our write
    const char* ours;                 // where our message goes
  } cases[] = {
      {{"6.msg", "7.MSG"}, "8.msg"},  // before the first write
      {{"9.MSG"}, "10.msg"},          // between writes
      {{"11.mSg"}, "12.msg"},
      {{"13.msg"}, "14.msg"},
      {{}, "15.msg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ours);
    for (const std::string& name : c.theirs) Put(name, MsgFile("theirs " + name + "\r"));
    ASSERT_EQ(base.WriteNewMsg(msg), 1);
    EXPECT_TRUE(Exists(Path(c.ours)));
    for (const std::string& name : c.theirs)
      EXPECT_EQ(ReadFile(Path(name)), MsgFile("theirs " + name + "\r"));
  }
  EXPECT_EQ(base.MaxNumber(), 15u);
}

// A write that fails part-way (here: the file size limit) leaves no
// half-written message: a new one is removed, a rewritten one stays as it was.
TEST_F(MsgAsMsgTest, FailedWritesLeaveNoHalfWrittenMessage) {
  Put("1.msg", MsgFile("one\r"));
  MSGASMSG base;
  ASSERT_EQ(Bind(base), WalkResult::AtMessage);
  cMSG msg;
  msg.fromAddr = FtnAddr::FromText("2:5020/1");
  msg.toAddr = FtnAddr::FromText("2:5020/2");
  msg.SetBody(std::string(4000, 'x') + "\r");
  {
    FileSizeLimit limit(1000);
    EXPECT_EQ(base.WriteNewMsg(msg), 0);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(base.RewriteMsg(msg), 0);
  }
  EXPECT_FALSE(Exists(Path("2.msg")));
  EXPECT_EQ(ReadFile(Path("1.msg")), MsgFile("one\r"));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Dir()))
    names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"1.msg"}) << "no temporary file left";
  ASSERT_EQ(base.WriteNewMsg(msg), 1) << "writing goes on once there is room";
  EXPECT_TRUE(Exists(Path(std::to_string(base.LastWrittenNumber()) + ".msg")));
}

TEST_F(MsgAsMsgTest, FrozenWalkLeavesNewMessagesForTheNextRewind) {
  Put("1.msg", MsgFile("one\r"));
  Put("3.msg", MsgFile("three\r"));
  MSGASMSG base;
  ASSERT_EQ(Bind(base), WalkResult::AtMessage);
  base.FreezeWalk();
  cMSG msg;
  msg.SetBody("new\r");
  ASSERT_EQ(base.WriteNewMsg(msg), 1);
  EXPECT_EQ(base.LastWrittenNumber(), 4u);
  ASSERT_EQ(base.WriteNewMsg(msg), 1);
  EXPECT_EQ(base.LastWrittenNumber(), 5u);
  // The walk ends at the messages listed before the writes.
  ASSERT_EQ(base.Next(), WalkResult::AtMessage);
  EXPECT_EQ(base.Current(), 3u);
  EXPECT_EQ(base.Next(), WalkResult::AtEnd);
  // Taking back a written message leaves the walk and the rest alone.
  ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
  EXPECT_TRUE(base.HasCurrent());
  ASSERT_EQ(base.DeleteMsgNumber(4), 1);
  EXPECT_FALSE(Exists(Path("4.msg")));
  EXPECT_EQ(base.DeleteMsgNumber(4), 1);  // already gone
  EXPECT_EQ(base.Current(), 1u);
  ASSERT_EQ(base.DeleteMsg(), 1);
  EXPECT_FALSE(base.HasCurrent());
  // A walk without FreezeWalk reaches everything there is.
  EXPECT_EQ(Walk(base), (std::vector<std::uint32_t>{3, 5}));
}

TEST_F(MsgAsMsgTest, ReadsHeaderFieldsAndControlLines) {
  HeaderSpec spec;
  spec.from = std::string(36, 'F');  // fills its field: no NUL
  spec.to = "Lab Sysop";
  spec.subject = std::string(72, 'S');
  spec.attr = 0x0001 | 0x0100 | 0x0400 | 0x8000;
  spec.times_read = 3;
  spec.cost = 77;
  spec.reply_to = 11;
  spec.next_reply = 12;
  spec.fill = "ABCDEFGH";
  spec.orig_net = 5020;
  spec.orig_node = 1;
  spec.dest_net = 280;
  spec.dest_node = 5;
  Put("1.msg", MsgFile("\x01INTL 1:280/5 2:5020/1\r\x01"
                       "FMPT 3\r\x01TOPT 4\rHello\r",
                       spec));
  MSGASMSG base;
  ASSERT_EQ(Bind(base), WalkResult::AtMessage);
  cMSG msg;
  msg.SetBody("left over\r");
  ASSERT_EQ(base.ReadMsg(msg), ReadResult::Read);
  EXPECT_EQ(msg.FromName(), std::string(36, 'F'));
  EXPECT_EQ(msg.ToName(), "Lab Sysop");
  EXPECT_EQ(msg.Subject(), std::string(72, 'S'));
  EXPECT_EQ(FtsDateText(msg.date), "05 Mar 99  18:04:33");
  EXPECT_EQ(msg.attr, cMSG::Pvt | cMSG::Loc | cMSG::FURQ);
  EXPECT_EQ(msg.fromAddr.Text(), "2:5020/1.3");
  EXPECT_EQ(msg.toAddr.Text(), "1:280/5.4");
  EXPECT_EQ(msg.timesRead, 3u);
  EXPECT_EQ(msg.cost, 77u);
  EXPECT_EQ(msg.replyTo, 11u);
  EXPECT_EQ(msg.nextReply, 12u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(msg.fill), 8), "ABCDEFGH");
  EXPECT_EQ(*msg.body, "Hello\r");
}

TEST_F(MsgAsMsgTest, WriteThenReadGivesTheSameMessage) {
  MSGASMSG base;
  ASSERT_EQ(base.Set(Dir(), ForWrite), 0);  // missing, not created
  Cfg.CreateMissingBase = true;
  ASSERT_EQ(base.Set(Dir() + "/deeper", ForWrite), 1);
  EXPECT_EQ(base.BaseName(), Dir() + "/deeper/");
  base.Rewind();
  cMSG out;
  out.SetFromName("Sender Name");
  out.SetToName(std::string(40, 'T'));
  out.SetSubject("Round trip");
  out.date = ParseFtsDate("16 Dec 26  08:00:01");
  out.fromAddr = FtnAddr::FromText("2:5020/1.3");
  out.toAddr = FtnAddr::FromText("1:280/5");
  out.attr = cMSG::Pvt | cMSG::Loc | cMSG::Imm | cMSG::KS;
  out.cost = 9;
  std::memcpy(out.fill, "12345678", 8);
  out.SetBody("Line one\r\rLine three\r");
  out.vias.Add("--- tear");
  out.vias.Add(" * Origin: Somewhere (2:5020/1.3)");
  Cfg.ForceINTL = true;
  ASSERT_EQ(base.WriteNewMsg(out), 1);
  ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
  EXPECT_EQ(base.MsgName(), Dir() + "/deeper/1.msg");
  cMSG in;
  ASSERT_EQ(base.ReadMsg(in), ReadResult::Read);
  EXPECT_EQ(in.FromName(), "Sender Name");
  EXPECT_EQ(in.ToName(), std::string(36, 'T'));
  EXPECT_EQ(in.Subject(), "Round trip");
  EXPECT_EQ(in.date, out.date);
  EXPECT_EQ(in.fromAddr.Text(), "2:5020/1.3");
  EXPECT_EQ(in.toAddr.Text(), "1:280/5");
  EXPECT_EQ(in.attr, out.attr);
  EXPECT_EQ(in.cost, 9u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in.fill), 8), "12345678");
  EXPECT_EQ(*in.body, "Line one\r\rLine three\r");
  ASSERT_EQ(in.vias.Size(), 2u);
  // Rewriting keeps the file's real name.
  Put("deeper/2.MSG", MsgFile("two\r"));
  ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
  ASSERT_EQ(base.Next(), WalkResult::AtMessage);
  in.SetSubject("Changed");
  ASSERT_EQ(base.RewriteMsg(in), 1);
  EXPECT_EQ(ListDir(Dir() + "/deeper"), (std::vector<std::string>{"1.msg", "2.MSG"}));
  cMSG again;
  ASSERT_EQ(base.ReadMsg(again), ReadResult::Read);
  EXPECT_EQ(again.Subject(), "Changed");
  EXPECT_EQ(*again.body, "Line one\r\rLine three\r");
}

// A rewritten message keeps its file's permissions, whatever the process's
// umask would give a new file: a tosser of another user of the group may
// have to delete it. Read first (its identity known) or rewritten again.
TEST_F(MsgAsMsgTest, ARewriteKeepsTheMessagesPermissions) {
  const mode_t umask_before = ::umask(022);
  Put("1.msg", MsgFile("one\r"));
  for (const unsigned mode : {0660u, 0600u, 0664u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(Path("1.msg").c_str(), mode), 0);
    MSGASMSG base;
    ASSERT_EQ(Bind(base), WalkResult::AtMessage);
    cMSG msg;
    ASSERT_EQ(base.ReadMsg(msg), ReadResult::Read);
    for (int turn = 0; turn < 2; ++turn) {
      msg.SetSubject("Changed " + std::to_string(turn));
      ASSERT_EQ(base.RewriteMsg(msg), 1);
      struct stat st {};
      ASSERT_EQ(::stat(Path("1.msg").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode) << "rewrite " << turn;
    }
  }
  ::umask(umask_before);
}

TEST_F(MsgAsMsgTest, HeaderOnlyMessageHasNoText) {
  Put("1.msg", Header(HeaderSpec{}));
  MSGASMSG base;
  ASSERT_EQ(Bind(base), WalkResult::AtMessage);
  Cfg.UseOwnZone = true;
  cMSG msg;
  ASSERT_EQ(base.ReadMsg(msg), ReadResult::Read);
  EXPECT_TRUE(msg.Has(cMSG::Empty));
  EXPECT_TRUE(msg.kludges.Empty());
  EXPECT_TRUE(msg.vias.Empty());
  EXPECT_EQ(msg.fromAddr.Text(), "2:5020/1");
  EXPECT_EQ(msg.toAddr.Text(), "2:5020/2");
}

TEST_F(MsgAsMsgTest, DamagedFilesAreReportedOrReadSafely) {
  const struct {
    const char* what;
    std::string bytes;
    int result;
    const char* log;  // expected error line, or null
  } cases[] = {
      {"empty file", "", 0,
       "Unable to read message header: the file is too short (0 bytes, a header has 190)."},
      {"truncated header", Header(HeaderSpec{}).substr(0, 189), 0,
       "Unable to read message header: the file is too short (189 bytes, a header has 190)."},
      {"text without its NUL", Header(HeaderSpec{}) + "\x01MSGID: 2:5020/1 1\rBody", 1, nullptr},
      {"binary garbage", Header(HeaderSpec{}) + std::string("\xff\x01\x00\x80\r\r\x01", 7), 1,
       nullptr},
      {"overlong control line", Header(HeaderSpec{}) + "\x01X " + std::string(300000, 'x'), 1,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("1.msg", c.bytes);
    MSGASMSG base;
    ASSERT_EQ(Bind(base), WalkResult::AtMessage);
    cMSG msg;
    EXPECT_EQ(base.ReadMsg(msg), c.result ? ReadResult::Read : ReadResult::Damaged);
    if (c.log) {
      EXPECT_TRUE(LogHas(c.log));
    }
    if (c.result == 1 && msg.body) {
      EXPECT_LE(msg.body->size(), c.bytes.size());
    }
  }
  // A file that vanished after the listing: errno tells the scan loop,
  // which reports it (another program removed it; nothing is damaged).
  MSGASMSG base;
  ASSERT_EQ(Bind(base), WalkResult::AtMessage);
  std::remove(Path("1.msg").c_str());
  cMSG msg;
  EXPECT_EQ(base.ReadMsg(msg), ReadResult::Vanished);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(LogHas("Unable to open message"));
}

// The quick look reads the file and decodes the names, the subject and,
// when asked, the date; the read that follows it at the same step takes
// those bytes, and no other read does.
TEST_F(MsgAsMsgTest, TheHeaderLookAndTheReadAfterIt) {
  HeaderSpec first;
  first.from = "John Smith";
  first.subject = "first";
  HeaderSpec second;
  second.subject = "second";
  Put("1.msg", Header(first) + "Body\r");
  Put("2.msg", Header(second) + "Body\r");
  MSGASMSG base;
  ASSERT_EQ(Bind(base), WalkResult::AtMessage);
  cMSG look;
  look.date = 1;
  ASSERT_TRUE(base.ReadHeader(look, false));
  EXPECT_EQ(look.FromName(), "John Smith");
  EXPECT_EQ(look.ToName(), "Addressee");
  EXPECT_EQ(look.Subject(), "first");
  EXPECT_EQ(look.date, 1) << "the date is left alone when not asked for";
  ASSERT_TRUE(base.ReadHeader(look, true));
  cMSG whole;
  ASSERT_EQ(base.ReadMsg(whole), ReadResult::Read);
  EXPECT_EQ(look.date, whole.date);
  EXPECT_EQ(whole.Subject(), "first");
  EXPECT_EQ(whole.body, std::optional<std::string>("Body\r"));
  platform::FileIdentity id;
  EXPECT_TRUE(base.MessageFileIdentity(&id)) << "the look's read names the file read";

  // A look at one step is not the read of the next one, nor of a message
  // rewritten since.
  ASSERT_TRUE(base.ReadHeader(look, false));
  ASSERT_EQ(base.Next(), WalkResult::AtMessage);
  ASSERT_EQ(base.ReadMsg(whole), ReadResult::Read);
  EXPECT_EQ(whole.Subject(), "second");
  ASSERT_TRUE(base.ReadHeader(look, false));
  whole.SetSubject("second, rewritten");
  ASSERT_EQ(base.RewriteMsg(whole), 1);
  ASSERT_EQ(base.ReadMsg(whole), ReadResult::Read);
  EXPECT_EQ(whole.Subject(), "second, rewritten");

  // What the look cannot read is left to the read, which tells.
  Put("1.msg", Header(first).substr(0, 100));
  ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
  EXPECT_FALSE(base.ReadHeader(look, false));
  EXPECT_EQ(base.ReadMsg(whole), ReadResult::Damaged);
  std::remove(Path("1.msg").c_str());
  EXPECT_FALSE(base.ReadHeader(look, false));
  EXPECT_EQ(base.ReadMsg(whole), ReadResult::Vanished);
}

TEST_F(MsgAsMsgTest, UnreadableFileIsLockedWithoutALogLine) {
  Put("1.msg", MsgFile("x\r"));
  chmod(tmp_.path().c_str(), 0755);
  chmod(Dir().c_str(), 0755);
  chmod(Path("1.msg").c_str(), 0);
  MSGASMSG base;
  ASSERT_EQ(Bind(base), WalkResult::AtMessage);
  cMSG msg;
  // Root reads any file: act as an ordinary user for the read.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(seteuid(65534), 0);
  }
  ReadResult result = base.ReadMsg(msg);
  if (root) {
    ASSERT_EQ(seteuid(0), 0);
  }
  EXPECT_EQ(result, ReadResult::Locked);
  EXPECT_FALSE(LogHas("Unable to open message"));
}

TEST_F(MsgAsMsgTest, RawCopyKeepsEveryByte) {
  std::string bytes = MsgFile("raw\r\xff\x80 body\r");
  bytes += "trailing after NUL";
  Put("4.msg", bytes);
  MSGASMSG from;
  ASSERT_EQ(Bind(from), WalkResult::AtMessage);
  std::unique_ptr<RawMsg> raw = from.ReadRawMsg();
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->Count(), bytes.size());
  TempDir bad;
  MSGASMSG to;
  ASSERT_EQ(to.Set(bad.path(), ForWrite), 1);
  to.Rewind();
  WriteFile(bad / "1.MSG", "taken");
  ASSERT_EQ(to.WriteRawMsg(*raw), 1);
  EXPECT_EQ(ReadFile(bad / "2.msg"), bytes);
  EXPECT_EQ(ReadFile(bad / "1.MSG"), "taken");
}

TEST_F(MsgAsMsgTest, UnboundOrMissingBase) {
  MSGASMSG base;
  cMSG msg;
  EXPECT_EQ(base.Rewind(), WalkResult::Failed);
  EXPECT_EQ(base.Next(), WalkResult::AtEnd);
  EXPECT_EQ(base.ReadMsg(msg), ReadResult::Damaged);
  EXPECT_EQ(base.WriteNewMsg(msg), 0);
  EXPECT_EQ(base.Set("", ForScan), 0);
  EXPECT_EQ(base.Set(Dir() + "/missing", ForScan), 0);
  // A directory that disappears after Set.
  Put("1.msg", MsgFile("x\r"));
  ASSERT_EQ(base.Set(Dir(), ForScan), 1);
  std::remove(Path("1.msg").c_str());
  rmdir(Dir().c_str());
  // Not listed is not empty: the walk fails and says why.
  EXPECT_EQ(base.Rewind(), WalkResult::Failed);
  EXPECT_EQ(base.LastProblem(),
            "directory '" + Dir() + "' cannot be listed: No such file or directory");
  EXPECT_TRUE(LogHas("Error in opendir. ERRNO == 2"));
}

// A base a check or a dry run only pretended to create stands as made:
// empty, not failed. Another run finds it missing and fails.
TEST_F(MsgAsMsgTest, AMissingBaseIsEmptyOnlyInAReadOnlyRun) {
  const struct {
    RunMode mode;
    WalkResult result;
  } cases[] = {
      {RunMode::DryRun, WalkResult::AtEnd},
      {RunMode::Check, WalkResult::AtEnd},
      {RunMode::Normal, WalkResult::Failed},
  };
  Cfg.CreateMissingBase = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    SetRunMode(RunMode::DryRun);
    MSGASMSG base;
    ASSERT_EQ(base.Set(Dir() + "/made", ForWrite), 1);
    ASSERT_FALSE(Exists(Dir() + "/made"));
    SetRunMode(c.mode);
    EXPECT_EQ(base.Rewind(), c.result);
  }
  SetRunMode(RunMode::Normal);
}

}  // namespace

namespace {

// The id of a process that has ended.
long EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

// A run killed while it writes a message leaves its temporary beside the
// messages; the next run that lists the directory removes it, whether it
// walks the base or only writes into it. Another live process's temporary
// and files not ours stay.
TEST_F(MsgAsMsgTest, TemporariesOfAStoppedRunAreRemovedWhenTheDirectoryIsListed) {
  const std::string ended = std::to_string(EndedProcess());
  const std::string alive = std::to_string(::getppid());
  const std::vector<std::string> kept = {"1.msg", ".velkor-new." + alive + ".tmp",
                                         "notes." + ended + ".tmp"};
  int removals = 0;
  for (const bool walked : {true, false}) {
    SCOPED_TRACE(walked ? "walked" : "written into");
    std::filesystem::remove_all(Dir());
    Put("1.msg", MsgFile("one\r"));
    for (const std::string& name : {".velkor-new." + ended + ".tmp", ".velkor-7." + ended + ".tmp",
                                    ".velkor-new." + alive + ".tmp", "notes." + ended + ".tmp"})
      Put(name, "x");
    MSGASMSG base;
    ASSERT_EQ(base.Set(Dir(), ForScan), 1);
    if (walked) {
      ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
    } else {
      cMSG msg;
      msg.fromAddr = FtnAddr::FromText("2:5020/1");
      msg.toAddr = FtnAddr::FromText("2:5020/2");
      msg.SetBody("new\r");
      ASSERT_EQ(base.WriteNewMsg(msg), 1);
    }
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(Dir()))
      left.push_back(e.path().filename());
    std::erase(left, std::string("2.msg"));
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    removals += 2;
    int logged = 0;
    for (const std::string& line : LogNow())
      if (line.find("' of a stopped run removed.") != std::string::npos) ++logged;
    EXPECT_EQ(logged, removals);
  }
}
