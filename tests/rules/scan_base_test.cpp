/*
 * Tests of ScanBase, the scan of one rule block's message base. Each message is read and compared
 * with the masks of each DoList in order, and the matching group's actions run; Stop groups hide
 * the message from later DoLists, Continue groups do not. Around the walk, the tests cover the
 * block's flag file, time schedule, unpacking and renumbering, and bad, locked and unreadable
 * messages. They also cover route hook blocks run through DoWithRoute, the LogLevel 5 dump, and
 * how masks and actions form DoLists. Several tests swap the block's Base for an MSGASMSG subclass
 * that fails on one call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "outbound/outbound.h"
#include "outbound/outbound_settings.h"
#include "outbound/pkt.h"
#include "rules_fixture.h"
#include "run/run_counts.h"

namespace {

// The run over all blocks as the program does it: stops at the first
// block whose scan fails.
int ScanEveryBlock() {
  // Blocks are scanned in the order they were added. Hook blocks are in the list too, but ScanBase
  // reads no messages for them, as a test below shows.
  for (ScanDir& dir : ScanDirList) {
    if (!ScanBase(dir)) return 0;
  }
  // A base that cannot be read still lets the loop go on, since ScanBase gives 1 for it, as
  // UnreadableBaseIsAnErrorAndTheScanGoesOn shows.
  return 1;
}

std::vector<std::string> Subjects(const std::string& dir) {
  std::vector<std::string> out;
  for (const cMSG& m : ReadBase(dir)) out.push_back(m.Subject());
  return out;
}

class ScanBaseTest : public RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    in_ = BaseDir("in");
    // Every ScanBaseTest starts with two messages: 1.msg "alpha" and 2.msg "beta".
    Store(in_, Netmail("alpha"));
    Store(in_, Netmail("beta"));
  }
  std::string in_;
};

TEST_F(ScanBaseTest, ContinueGroupLetsLaterDoListsSeeTheMessage) {
  std::string a = BaseDir("a"), b = BaseDir("b"), c = BaseDir("c");
  ScanDir* dir = AddBlock(in_);
  // alpha goes to a, and as a Continue group it still reaches the next DoList.
  AddMask(dir, MaskJoinCode::Continue, "alpha");
  AddCopy(dir, a);
  AddMask(dir, MaskJoinCode::Stop, "*");
  AddCopy(dir, b);
  AddMask(dir, MaskJoinCode::Stop, "*");
  AddCopy(dir, c);
  // Each mask opens a new DoList here because an action came before it.
  ASSERT_EQ(dir->DoLists.Size(), 3u);

  EXPECT_EQ(ScanEveryBlock(), 1);
  EXPECT_EQ(Subjects(a), (std::vector<std::string>{"alpha"}));
  EXPECT_EQ(Subjects(b), (std::vector<std::string>{"alpha", "beta"}));
  // The second group, Stop "*", took both messages, so the third group sees none.
  EXPECT_TRUE(Subjects(c).empty());
  EXPECT_TRUE(Logged("Scanning message base " + in_));
  EXPECT_TRUE(Logged("No more messages."));
}

TEST_F(ScanBaseTest, StopGroupHidesTheMessageFromLaterDoLists) {
  std::string a = BaseDir("a"), b = BaseDir("b");
  ScanDir* dir = AddBlock(in_);
  AddMask(dir, MaskJoinCode::Stop, "alpha");
  AddCopy(dir, a);
  AddMask(dir, MaskJoinCode::Stop, "*");
  AddCopy(dir, b);
  EXPECT_EQ(ScanEveryBlock(), 1);
  EXPECT_EQ(Subjects(a), (std::vector<std::string>{"alpha"}));
  EXPECT_EQ(Subjects(b), (std::vector<std::string>{"beta"}));
}

TEST_F(ScanBaseTest, AndMaskJoinsTheGroup) {
  std::string a = BaseDir("a");
  ScanDir* dir = AddBlock(in_);
  AddMask(dir, MaskJoinCode::Stop, "*");
  // An And mask joins the group opened by the previous mask instead of starting one, so a message
  // must match both.
  auto body = MakeBodyMask(dir, MaskJoinCode::And);
  body->BodyText = "~second";
  dir->AppendMask(std::move(body));
  AddCopy(dir, a);
  ASSERT_EQ(dir->DoLists.Size(), 1u);
  // Only gamma's body holds the word "second", which the "~" form finds anywhere in the body.
  Store(in_, Netmail("gamma", "the second line\r"));
  EXPECT_EQ(ScanEveryBlock(), 1);
  EXPECT_EQ(Subjects(a), (std::vector<std::string>{"gamma"}));
}

TEST_F(ScanBaseTest, AllActionsOfTheGroupRunAfterADelete) {
  std::string a = BaseDir("a");
  ScanDir* dir = AddBlock(in_);
  AddMask(dir, MaskJoinCode::Stop, "alpha");
  dir->AppendAction(MakePlainAction(ActionCode::Delete, dir));
  AddCopy(dir, a);  // still runs on the message in memory
  EXPECT_EQ(ScanEveryBlock(), 1);
  // Only alpha's file is gone; beta matched no mask.
  EXPECT_EQ(Subjects(in_), (std::vector<std::string>{"beta"}));
  EXPECT_EQ(Subjects(a), (std::vector<std::string>{"alpha"}));
}

TEST_F(ScanBaseTest, FailingActionStopsTheBaseAndLaterBlocks) {
  std::string gone = BaseDir("gone");
  std::string later = BaseDir("later");
  std::string later_copy = BaseDir("later_copy");
  Store(later, Netmail("other"));

  ScanDir* dir = AddBlock(in_);
  AddMask(dir, MaskJoinCode::Stop, "*");
  AddCopy(dir, gone);
  ScanDir* second = AddBlock(later);
  AddMask(second, MaskJoinCode::Stop, "*");
  AddCopy(second, later_copy);

  // The target disappears after the configuration bound it.
  ASSERT_EQ(std::system(("rm -rf " + gone).c_str()), 0);

  // The copy into the removed base fails on alpha, so ScanBase gives 0 and ScanEveryBlock returns
  // 0 before reaching the second block.
  EXPECT_EQ(ScanEveryBlock(), 0);
  EXPECT_EQ(LogCount("Error writing message "), 1);
  // Only the first message was read; nothing is lost.
  EXPECT_EQ(LogCount("Current message: "), 1);
  EXPECT_EQ(Subjects(in_), (std::vector<std::string>{"alpha", "beta"}));
  // The second block was never scanned, so its copy target stays empty.
  EXPECT_TRUE(Subjects(later_copy).empty());
}

TEST_F(ScanBaseTest, BlockWithoutMasksReadsNoMessage) {
  ScanDir* dir = AddBlock(in_);
  dir->Renumber = true;
  std::string flag = tmp_ / "once";
  WriteFile(flag, "");
  // The "#" prefix marks a one-shot flag: the block is scanned only while the file exists, and the
  // file is deleted after the scan.
  dir->FlagFile = "#" + flag;
  ::unlink((in_ + "1.msg").c_str());
  // With 1.msg removed only 2.msg is left, and renumbering turns it into 1.msg.
  EXPECT_EQ(ScanEveryBlock(), 1);
  EXPECT_TRUE(Logged("No masks in scandir."));
  EXPECT_EQ(LogCount("Current message: "), 0);
  // The one-shot flag and the renumbering are still handled.
  EXPECT_FALSE(Exists(flag));
  EXPECT_TRUE(Logged("Renumber message base " + in_));
  EXPECT_EQ(MsgFiles(in_), (std::vector<std::string>{"1.msg"}));
}

TEST_F(ScanBaseTest, EmptyBaseKeepsItsOneShotFlag) {
  std::string empty = BaseDir("empty");
  ScanDir* dir = AddBlock(empty);
  AddMask(dir, MaskJoinCode::Stop, "*");
  // The Delete shows that nothing is acted on in an empty base.
  dir->AppendAction(MakePlainAction(ActionCode::Delete, dir));
  dir->Renumber = true;
  std::string flag = tmp_ / "once";
  WriteFile(flag, "");
  dir->FlagFile = "#" + flag;
  EXPECT_EQ(ScanEveryBlock(), 1);
  EXPECT_TRUE(Logged("Base is empty."));
  // An empty base is not an error, unlike one that cannot be read.
  EXPECT_EQ(Counts.errors, 0u);
  // For an empty base the one-shot flag is kept and renumbering is skipped, so the flag still
  // works on a later run.
  EXPECT_TRUE(Exists(flag));
  EXPECT_EQ(LogCount("Renumber message base"), 0);
}

TEST_F(ScanBaseTest, FlagFiles) {
  std::string flag = tmp_ / "flag";
  struct Case {
    std::string flag_file;
    bool flag_exists;
    bool scanned;
    bool flag_after;
  } cases[] = {
      {flag, true, true, true},        {flag, false, false, false},
      {"!" + flag, true, false, true}, {"!" + flag, false, true, false},
      {"#" + flag, true, true, false}, {"#" + flag, false, false, false},
  };
  // Plain path: scan only while the file exists, and keep it. "!": scan only while it is absent.
  // "#": scan only while it exists, then delete it. A skipped base logs a "by Flag." line, and
  // ScanBase still returns 1.
  for (const auto& c : cases) {
    // Clears the previous row's block so each row scans one fresh block.
    ClearScanDirs();
    std::remove(flag.c_str());
    if (c.flag_exists) WriteFile(flag, "");
    // Counts are taken before each row because the log builds up over all rows.
    int ignored_before = LogCount("Ignore msg ");
    int skipped_before = LogCount("' by Flag.");
    ScanDir* dir = AddBlock(in_);
    AddMask(dir, MaskJoinCode::Stop, "*");
    dir->AppendAction(MakePlainAction(ActionCode::Ignore, dir));
    dir->FlagFile = c.flag_file;
    EXPECT_EQ(FlagAllows(*dir), c.scanned) << c.flag_file;
    EXPECT_EQ(ScanBase(*dir), 1);
    // Both messages are ignored, giving two lines, but only when the base was scanned.
    EXPECT_EQ(LogCount("Ignore msg ") - ignored_before, c.scanned ? 2 : 0) << c.flag_file;
    EXPECT_EQ(LogCount("' by Flag.") - skipped_before, c.scanned ? 0 : 1) << c.flag_file;
    EXPECT_EQ(Exists(flag), c.flag_after) << c.flag_file;
  }
  EXPECT_TRUE(Logged("Skip base '" + in_ + "' by Flag."));
}

TEST_F(ScanBaseTest, BlockScheduleNotDueSkipsTheBase) {
  ScanDir* dir = AddBlock(in_);
  AddMask(dir, MaskJoinCode::Stop, "*");
  dir->AppendAction(MakePlainAction(ActionCode::Delete, dir));
  AddDailyWindow(dir->Times, 1, 0, 2, 0);  // now is 12:00
  // The 1:00 to 2:00 window leaves out the clock's hour, so the block is skipped and both messages
  // stay.
  EXPECT_EQ(ScanEveryBlock(), 1);
  EXPECT_TRUE(Logged("Skip base '" + in_ + "' by Time."));
  EXPECT_EQ(Subjects(in_).size(), 2u);

  dir->Times.Clear();
  // 11:00 to 13:00 covers the fixed clock, so the scan runs and Delete removes both messages.
  AddDailyWindow(dir->Times, 11, 0, 13, 0);
  EXPECT_EQ(ScanEveryBlock(), 1);
  EXPECT_TRUE(Subjects(in_).empty());
}

TEST_F(ScanBaseTest, ActionWithScheduleNotDueIsSkippedWhileOthersRun) {
  std::string a = BaseDir("a"), b = BaseDir("b");
  ScanDir* dir = AddBlock(in_);
  AddMask(dir, MaskJoinCode::Stop, "alpha");
  Action* late = AddCopy(dir, a);
  AddDailyMoment(late->Times, 18, 0);  // not yet come
  // The schedule of the first Copy skips only that action; this one still runs on alpha.
  AddCopy(dir, b);
  EXPECT_EQ(ScanEveryBlock(), 1);
  EXPECT_TRUE(Subjects(a).empty());
  EXPECT_EQ(Subjects(b), (std::vector<std::string>{"alpha"}));
}

TEST_F(ScanBaseTest, RenumberAfterTheScan) {
  Store(in_, Netmail("gamma"));
  ScanDir* dir = AddBlock(in_);
  AddMask(dir, MaskJoinCode::Stop, "beta");
  dir->AppendAction(MakePlainAction(ActionCode::Delete, dir));
  // After beta (2.msg) is deleted, renumbering closes the gap: gamma moves from 3.msg to 2.msg.
  dir->Renumber = true;
  EXPECT_EQ(ScanEveryBlock(), 1);
  EXPECT_EQ(MsgFiles(in_), (std::vector<std::string>{"1.msg", "2.msg"}));
  EXPECT_EQ(Subjects(in_), (std::vector<std::string>{"alpha", "gamma"}));
}

TEST_F(ScanBaseTest, RouteHookBlocksAreNeverScannedOnTheirOwn) {
  // true makes the block the before-route hook, kept in BeforeRouteDir; false makes it the
  // after-route hook.
  ScanDir* hook = AddScanDir(MakeRouteHookScanDir(true));
  EXPECT_EQ(BeforeRouteDir, hook);
  AddMask(hook, MaskJoinCode::Stop, "*");
  hook->AppendAction(MakePlainAction(ActionCode::Delete, hook));
  // ScanEveryBlock passes over the hook block: no message is read and its Delete never runs.
  EXPECT_EQ(ScanEveryBlock(), 1);
  EXPECT_EQ(LogCount("Current message: "), 0);
  // A later hook block replaces the earlier one.
  ScanDir* second = AddScanDir(MakeRouteHookScanDir(true));
  EXPECT_EQ(BeforeRouteDir, second);
  ScanDir* after = AddScanDir(MakeRouteHookScanDir(false));
  EXPECT_EQ(AfterRouteDir, after);
}

class BadMessageTest : public ScanBaseTest {
 protected:
  void SetUp() override {
    ScanBaseTest::SetUp();
    // 3.msg: too short to hold a header.
    WriteFile(in_ + "3.msg", "not a message");
    // delta becomes 4.msg, after the bad file, to show whether the scan goes on past it.
    Store(in_, Netmail("delta"));
    copies_ = BaseDir("copies");
    ScanDir* dir = AddBlock(in_);
    AddMask(dir, MaskJoinCode::Stop, "*");
    AddCopy(dir, copies_);
  }
  std::string copies_;
};

TEST_F(BadMessageTest, SkipLeavesItAndGoesOn) {
  // Mode 0 skips a bad message, 1 exits, 2 moves it to BadBase and 3 deletes it, as the tests
  // below show.
  Cfg.BadMessageMode = 0;
  EXPECT_EQ(ScanEveryBlock(), 1);
  EXPECT_TRUE(Logged("Skip bad message " + in_ + "3.msg"));
  EXPECT_TRUE(Exists(in_ + "3.msg"));
  EXPECT_EQ(Subjects(copies_), (std::vector<std::string>{"alpha", "beta", "delta"}));
}

TEST_F(BadMessageTest, DeleteRemovesIt) {
  Cfg.BadMessageMode = 3;
  EXPECT_EQ(ScanEveryBlock(), 1);
  EXPECT_TRUE(Logged("Delete bad message " + in_ + "3.msg"));
  EXPECT_FALSE(Exists(in_ + "3.msg"));
  EXPECT_EQ(Subjects(copies_).size(), 3u);
}

TEST_F(BadMessageTest, MoveKeepsTheStoredBytes) {
  Cfg.BadMessageMode = 2;
  std::string bad = BaseDir("bad");
  // BadBase is the global target of mode 2; Set and Rewind prepare it for writing before the scan.
  BadBase = std::make_unique<MSGASMSG>();
  ASSERT_EQ(BadBase->Set(bad, ForWrite), 1);
  BadBase->Rewind();
  EXPECT_EQ(ScanEveryBlock(), 1);
  EXPECT_TRUE(Logged("Move bad message " + in_ + "3.msg to " + bad));
  EXPECT_FALSE(Exists(in_ + "3.msg"));
  ASSERT_EQ(MsgFiles(bad), (std::vector<std::string>{"1.msg"}));
  // The raw bytes of the bad file are copied unchanged, since they could not be read as a message.
  EXPECT_EQ(ReadFile(bad + "1.msg"), "not a message");
  EXPECT_EQ(Subjects(copies_).size(), 3u);
}

TEST_F(BadMessageTest, MoveThatCannotWriteKeepsTheMessage) {
  Cfg.BadMessageMode = 2;
  std::string bad = BaseDir("bad");
  BadBase = std::make_unique<MSGASMSG>();
  ASSERT_EQ(BadBase->Set(bad, ForWrite), 1);
  // With BadBase's directory removed the move fails and the bad file stays where it was, while the
  // scan still returns 1.
  ASSERT_EQ(std::system(("rm -rf " + bad).c_str()), 0);
  EXPECT_EQ(ScanEveryBlock(), 1);
  EXPECT_TRUE(Exists(in_ + "3.msg"));
  EXPECT_EQ(ReadFile(in_ + "3.msg"), "not a message");
}

// A base kind that cannot give the stored bytes of a message (as Squish
// and JAM areas cannot).
class NoRawBase : public MSGASMSG {
 public:
  // nullptr means the stored bytes are not available, so mode 2 falls back to skipping.
  std::unique_ptr<RawMsg> ReadRawMsg() override { return nullptr; }
};

TEST_F(BadMessageTest, MoveFromABaseWithoutStoredBytesSkips) {
  Cfg.BadMessageMode = 2;
  std::string bad = BaseDir("bad");
  BadBase = std::make_unique<MSGASMSG>();
  ASSERT_EQ(BadBase->Set(bad, ForWrite), 1);
  ScanDir* dir = ScanDirList.First();
  // Swaps the block's own base for one without stored bytes, which needs its directory set again.
  dir->Base = std::make_unique<NoRawBase>();
  ASSERT_EQ(dir->Base->Set(in_, ForScan), 1);
  EXPECT_EQ(ScanEveryBlock(), 1);
  EXPECT_TRUE(Logged("Skip bad message " + in_ + "3.msg"));
  EXPECT_TRUE(Exists(in_ + "3.msg"));
  EXPECT_TRUE(MsgFiles(bad).empty());
}

TEST_F(BadMessageTest, ExitEndsTheRunWithStatus255) {
  Cfg.BadMessageMode = 1;
  // EXPECT_EXIT runs the scan in a child process that must end with status 255. Its log lines land
  // in the captured log file that the parent reads next.
  EXPECT_EXIT(ScanEveryBlock(), ::testing::ExitedWithCode(255), "");
  EXPECT_TRUE(Logged("Message " + in_ + "3.msg is bad. Exit."));
  // The messages before it were handled, the one after it was not.
  EXPECT_EQ(Subjects(copies_), (std::vector<std::string>{"alpha", "beta"}));
  // Exit leaves the bad file in place.
  EXPECT_TRUE(Exists(in_ + "3.msg"));
}

// A base whose every message read fails as locked by another process
// (root can open any file, so a permission-less file cannot show it).
class LockedBase : public MSGASMSG {
 public:
  std::string locked;
  ReadResult ReadMsg(cMSG& msg) override {
    // Only the file named in locked fails; every other read goes to the real base.
    if (MsgName() == locked) return ReadResult::Locked;
    return MSGASMSG::ReadMsg(msg);
  }
};

TEST_F(ScanBaseTest, LockedMessageIsSkippedWithItsLine) {
  std::string a = BaseDir("a");
  ScanDir* dir = AddBlock(in_);
  auto base = std::make_unique<LockedBase>();
  base->locked = in_ + "1.msg";
  ASSERT_EQ(base->Set(in_, ForScan), 1);
  dir->Base = std::move(base);
  AddMask(dir, MaskJoinCode::Stop, "*");
  AddCopy(dir, a);
  // Mode 1 would end the process on a bad message, so a scan that returns here shows the lock
  // takes a separate path.
  Cfg.BadMessageMode = 1;  // a locked message is not a bad one
  EXPECT_EQ(ScanEveryBlock(), 1);
  EXPECT_TRUE(Logged("Message " + in_ + "1.msg Locked by another process."));
  EXPECT_EQ(Subjects(a), (std::vector<std::string>{"beta"}));
  // The locked message is skipped, neither deleted nor moved.
  EXPECT_EQ(Subjects(in_).size(), 2u);
}

// A base that cannot be read on at one step of its walk: the Rewind
// (fail_at 0) or the fail_at-th Next.
class BrokenWalkBase : public MSGASMSG {
 public:
  int fail_at = 0;
  WalkResult Rewind() override {
    // Reset so each walk counts its Next calls from the start.
    steps_ = 0;
    // The real Rewind still runs, so the base is positioned as usual even when a failure is
    // reported.
    const WalkResult r = MSGASMSG::Rewind();
    return fail_at == 0 ? WalkResult::Failed : r;
  }
  WalkResult Next() override {
    const WalkResult r = MSGASMSG::Next();
    // With fail_at 1 the first Next fails, so only alpha is handled before the walk breaks off.
    return ++steps_ == fail_at ? WalkResult::Failed : r;
  }
  // This text is added to the error line the scan logs.
  std::string LastProblem() override { return "the disk said no"; }

 private:
  int steps_ = 0;
};

// A base that cannot be read is an error of the run, never an empty base:
// it is counted, its one-shot flag stays, it is not renumbered, and the
// blocks after it are still scanned.
TEST_F(ScanBaseTest, UnreadableBaseIsAnErrorAndTheScanGoesOn) {
  const struct {
    const char* what;
    int fail_at;
    std::vector<std::string> copied;  // what the walk reached before it failed
    std::string line;
  } cases[] = {
      {"rewind", 0, {}, "Skip base '" + in_ + "', it cannot be read: the disk said no"},
      {"next", 1, {"alpha"}, "Unable to read on in base '" + in_ + "': the disk said no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearScanDirs();
    // Reset for each row because each row checks that exactly one error was counted.
    Counts = RunCounts{};
    const std::string copies = BaseDir(std::string("copies_") + c.what);
    const std::string later = BaseDir(std::string("later_") + c.what);
    const std::string later_copies = BaseDir(std::string("later_copies_") + c.what);
    Store(later, Netmail("other"));
    ScanDir* dir = AddBlock(in_);
    auto base = std::make_unique<BrokenWalkBase>();
    base->fail_at = c.fail_at;
    ASSERT_EQ(base->Set(in_, ForScan), 1);
    dir->Base = std::move(base);
    // Renumber and a one-shot flag are set to show that neither is acted on after a read failure.
    dir->Renumber = true;
    const std::string flag = tmp_ / "once";
    WriteFile(flag, "");
    dir->FlagFile = "#" + flag;
    AddMask(dir, MaskJoinCode::Stop, "*");
    AddCopy(dir, copies);
    ScanDir* second = AddBlock(later);
    AddMask(second, MaskJoinCode::Stop, "*");
    AddCopy(second, later_copies);

    // An unreadable base does not stop the run: ScanEveryBlock still returns 1 and the second
    // block is scanned.
    EXPECT_EQ(ScanEveryBlock(), 1);
    EXPECT_TRUE(Logged(c.line));
    EXPECT_FALSE(Logged("Base is empty."));
    EXPECT_EQ(Counts.errors, 1u);
    EXPECT_EQ(Subjects(copies), c.copied);
    EXPECT_TRUE(Exists(flag));
    EXPECT_EQ(LogCount("Renumber message base"), 0);
    EXPECT_EQ(Subjects(later_copies), std::vector<std::string>{"other"});
    EXPECT_EQ(Subjects(in_), (std::vector<std::string>{"alpha", "beta"}));
  }
}

// A message file without read permission is a locked one. Root reads it
// anyway, so as root the scan runs in a child that has given up root.
TEST_F(ScanBaseTest, UnreadableFileIsLocked) {
  std::string a = BaseDir("a");
  ScanDir* dir = AddBlock(in_);
  AddMask(dir, MaskJoinCode::Stop, "*");
  AddCopy(dir, a);
  ::chmod((in_ + "1.msg").c_str(), 0);
  // A user other than root cannot read a mode-0 file, so the scan runs here directly.
  if (::geteuid() != 0) {
    EXPECT_EQ(ScanEveryBlock(), 1);
  } else {
    // Opens the directories, the other message and the log so the user the child switches to can
    // read, write and log.
    for (const std::string& path : {tmp_.path(), in_, a}) ::chmod(path.c_str(), 0777);
    ::chmod((in_ + "2.msg").c_str(), 0666);
    ::chmod(LogPath().c_str(), 0666);
    // setgid must come before setuid, since the process can no longer change its group once it
    // gives up root. _Exit ends the child without the parent's cleanup, and status 2 marks a
    // failed switch.
    EXPECT_EXIT(
        {
          if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(2);
          std::_Exit(ScanEveryBlock() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  ::chmod((in_ + "1.msg").c_str(), 0644);
  // Checked in the parent for both branches, as the log file also holds the child's lines.
  EXPECT_TRUE(Logged("Message " + in_ + "1.msg Locked by another process."));
  EXPECT_EQ(Subjects(a), (std::vector<std::string>{"beta"}));
  EXPECT_EQ(Subjects(in_).size(), 2u);
}

// A base that takes no new message, as a full disk would.
class RefusingBase : public MSGASMSG {
 public:
  // Returning 0 reports a failed write.
  int WriteNewMsg(cMSG&) override { return 0; }
};

class UnpackBlockTest : public ScanBaseTest {
 protected:
  void SetUp() override {
    ScanBaseTest::SetUp();
    std::string error;
    // The main address is the packet's origin for the outbound.
    ASSERT_TRUE(SetMainAddress(FtnAddr::FromText("2:5020/1"), &error)) << error;
    outbound_ = tmp_ / "outbound";
    SetOutboundDirectory(outbound_);
    cMSG message = Netmail("gamma");
    PKT pkt;
    ASSERT_TRUE(pkt.SetDestination(FtnAddr::FromText("2:5020/2")));
    // A PKT holding gamma is written into the outbound for 2:5020/2 before any block exists.
    ASSERT_EQ(pkt.WriteMessage(message, FlavourNormal), OpenDone);
  }
  std::string Packet() const { return outbound_ + "/139c0002.out"; }
  std::string outbound_;
};

// The outbound goes into the block's own base before its scan, so the
// unpacked message is scanned with the others; TempMail is left alone.
TEST_F(UnpackBlockTest, UnpacksIntoTheBlockBaseAndLeavesTempMailAlone) {
  ASSERT_TRUE(platform::FileExists(Packet()));
  std::string copies = BaseDir("copies");
  ScanDir* dir = AddBlock(in_);
  // Unpack makes ScanBase import the outbound into this block's base before the walk.
  dir->Unpack = true;
  AddMask(dir, MaskJoinCode::Stop, "gamma");
  AddCopy(dir, copies);
  TempMailBase = std::make_unique<MSGASMSG>();
  // Kept to show that the unpack does not replace TempMailBase.
  MsgBase* temp = TempMailBase.get();

  EXPECT_EQ(ScanBase(*dir), 1);
  EXPECT_TRUE(Logged("Unpack outbound to " + in_));
  std::vector<std::string> in = Subjects(in_);
  std::sort(in.begin(), in.end());
  EXPECT_EQ(in, (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_EQ(Subjects(copies), (std::vector<std::string>{"gamma"}));
  // The packet is removed once its message is in the base.
  EXPECT_FALSE(platform::FileExists(Packet()));
  EXPECT_EQ(TempMailBase.get(), temp);
}

// A base that refuses the unpacked message fails the block before its scan;
// the packet stays in the outbound.
TEST_F(UnpackBlockTest, ABaseThatRefusesTheMessageFailsTheBlockAndKeepsThePacket) {
  // Kept to compare byte for byte after the failed unpack.
  const std::string packet = ReadFile(Packet());
  std::string copies = BaseDir("copies");
  ScanDir* dir = AddBlock(in_);
  dir->Unpack = true;
  dir->Base = std::make_unique<RefusingBase>();
  ASSERT_EQ(dir->Base->Set(in_, ForScan), 1);
  AddMask(dir, MaskJoinCode::Stop, "*");
  AddCopy(dir, copies);

  // The refused write fails the block, so ScanBase returns 0 before any message is scanned.
  EXPECT_EQ(ScanBase(*dir), 0);
  EXPECT_TRUE(Logged("Unable unpack outbound"));
  EXPECT_EQ(ReadFile(Packet()), packet);
  EXPECT_TRUE(Subjects(copies).empty());
}

class DoWithRouteTest : public ScanBaseTest {
 protected:
  Outbound outbound;
};

TEST_F(DoWithRouteTest, RunsTheHookBlockThroughTheGivenBase) {
  std::string copies = BaseDir("copies");
  // An after-route hook block has no base of its own; DoWithRoute runs its DoLists on the message
  // it is given.
  ScanDir* hook = AddScanDir(MakeRouteHookScanDir(false));
  AddMask(hook, MaskJoinCode::Stop, "alpha");
  AddCopy(hook, copies);
  std::string flag = tmp_ / "hookflag";
  WriteFile(flag, "");
  hook->FlagFile = "#" + flag;

  MSGASMSG base;
  ASSERT_EQ(base.Set(in_, ForScan), 1);
  ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
  cMSG m;
  ASSERT_EQ(base.ReadMsg(m), ReadResult::Read);
  // The hook's Copy matches alpha and writes it, and the "#" flag is consumed as in a normal scan.
  EXPECT_EQ(hook->DoWithRoute(base, m, outbound), 1);
  EXPECT_EQ(Subjects(copies), (std::vector<std::string>{"alpha"}));
  EXPECT_TRUE(Logged("----- ScanDir::DoWithRoute -----"));
  EXPECT_FALSE(Exists(flag));
  // The given base is only borrowed: the block has no Base after the call.
  EXPECT_EQ(hook->Base, nullptr);

  // Without its flag file the block does nothing.
  EXPECT_EQ(hook->DoWithRoute(base, m, outbound), 1);
  EXPECT_TRUE(Logged("Wrong flag for this base."));
  EXPECT_EQ(Subjects(copies).size(), 1u);
}

TEST_F(DoWithRouteTest, BlockWithABaseIsAnInternalError) {
  ScanDir* dir = AddBlock(in_);
  MSGASMSG base;
  cMSG m;
  // DoWithRoute is meant for blocks without a base; a block made by AddBlock has one, so the call
  // returns 0.
  EXPECT_EQ(dir->DoWithRoute(base, m, outbound), 0);
  EXPECT_TRUE(Logged("Internal error. ScanDir::DoWithRoute _Base != NULL"));
}

TEST_F(ScanBaseTest, PrintDumpsTheBlock) {
  ScanDir* dir = AddBlock(in_);
  dir->Renumber = true;
  dir->MaxAge = 7;
  dir->FlagFile = "!stop";
  AddMask(dir, MaskJoinCode::Continue, "alpha");
  dir->AppendAction(MakePlainAction(ActionCode::Ignore, dir));
  Action* del = dir->AppendAction(MakePlainAction(ActionCode::Delete, dir));
  AddDailyMoment(del->Times, 1, 0);

  dir->Print();  // LogLevel unset: nothing
  EXPECT_EQ(LogCount("ScanDir.Print()"), 0);

  // Level 5 turns the dump on.
  Cfg.LogLevel = 5;
  dir->Print();
  std::vector<std::string> lines = LogNow();
  // The dump is taken from its heading line to the end of the log.
  auto start = std::find(lines.begin(), lines.end(), "ScanDir.Print()");
  ASSERT_NE(start, lines.end());
  std::vector<std::string> dump(start, lines.end());
  // A Continue mask is shown with a leading "*". Each action gives its name, then its Times
  // ("Always" when none) between "--" lines, and a line of 36 dashes ends the block.
  std::vector<std::string> expected = {
      "ScanDir.Print()",
      "Base: '" + in_ + "'",
      "Renumber: YES",
      "Unpack: NO",
      "MaxAge: 7",
      "MaxAttachSize: 0",
      "LoopStr: '--NONE--'",
      "FileInbound: '--NONE--'",
      "FlagFile: '!stop'",
      "Times: Always",
      "--",
      "*Mask: \"*\" *:*/*.* \"*\" *:*/*.* \"alpha\" *",
      "Action: Ignore",
      "--",
      "Always",
      "--",
      "Action: Delete",
      "--",
      "#15 May 24  01:00:00# ",
      "--",
      std::string(36, '-'),
  };
  EXPECT_EQ(dump, expected);

  // A default block has no base and no DoLists, so both are printed as absent.
  ScanDir empty;
  empty.Print();
  EXPECT_TRUE(Logged("Base: '--NONE--'"));
  EXPECT_TRUE(Logged("ScanDir without masks and actions"));
}

TEST_F(ScanBaseTest, LogLinesOfAScanInOrder) {
  Cfg.LogLevel = 5;
  ScanDir* dir = AddBlock(in_);
  AddMask(dir, MaskJoinCode::Stop, "beta");
  dir->AppendAction(MakePlainAction(ActionCode::Ignore, dir));
  EXPECT_EQ(ScanBase(*dir), 1);
  // The lines of the scan itself, in order, among the traces of the base
  // and the message dumps.
  const std::vector<std::string> expected = {
      "Scanning message base " + in_,
      std::string(38, '-'),
      "Current message: " + in_ + "1.msg",
      "Compare message with mask 'Mask: \"*\" *:*/*.* \"*\" *:*/*.* \"beta\" *'",
      "Current message: " + in_ + "2.msg",
      "Compare message with mask 'Mask: \"*\" *:*/*.* \"*\" *:*/*.* \"beta\" *'",
      "Message is equal to mask.",
      "Ignore msg " + in_ + "2.msg",
      "No more messages.",
  };
  std::vector<std::string> lines = LogNow();
  // Each expected line is searched for from the previous match onward, so a line out of order
  // fails the check.
  auto at = lines.begin();
  for (const std::string& line : expected) {
    at = std::find(at, lines.end(), line);
    ASSERT_NE(at, lines.end()) << "missing or out of order: " << line;
  }
  // Only beta matches the mask.
  EXPECT_EQ(LogCount("Message is equal to mask."), 1);
}

TEST(DoListFormingTest, MasksAfterAnActionOpenANewDoList) {
  ScanDir dir;
  // An action needs a mask before it to open a DoList, so the error is reported while the block is
  // empty.
  EXPECT_EQ(dir.ActionStartError(), "Action without Mask.");
  dir.AppendMask(MakeNormalMask(&dir, MaskJoinCode::Stop));
  // The And kludge mask joins the first DoList.
  dir.AppendMask(MakeKludgeMask(&dir, MaskJoinCode::And));
  EXPECT_EQ(dir.ActionStartError(), "");
  dir.AppendAction(MakePlainAction(ActionCode::Ignore, &dir));
  dir.AppendAction(MakePlainAction(ActionCode::Delete, &dir));
  // A mask after actions opens the second DoList.
  dir.AppendMask(MakeBodyMask(&dir, MaskJoinCode::Stop));
  dir.AppendAction(MakePlainAction(ActionCode::Ignore, &dir));
  ASSERT_EQ(dir.DoLists.Size(), 2u);
  EXPECT_EQ(dir.DoLists.First()->Masks.Size(), 2u);
  EXPECT_EQ(dir.DoLists.First()->Actions.Size(), 2u);
  EXPECT_EQ(dir.DoLists.Last()->Masks.Size(), 1u);
  EXPECT_EQ(dir.DoLists.Last()->Actions.Size(), 1u);
}

}  // namespace
