// The rule blocks a configuration builds: ScanDir blocks with their options,
// DoLists formed from runs of masks and actions, mask joins and fields, flag
// signs, counts, schedules (with a fixed clock) and the action fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "config_fixture.h"
#include "rules/rules_clock.h"
#include "rules/scan_dir.h"
#include "run/run_state.h"
#include "support/file_util.h"

namespace {

// Wednesday, 16 Dec 2026 12:00:00 UTC.
constexpr std::time_t kNow = 1797422400;
// The schedule cases give every expected window as kToday plus seconds, so 02:00 is kToday + 7200
// and 13:30 is kToday + 48600.
constexpr std::uint32_t kToday = 1797379200;  // its midnight
// The weekly cases count whole days with this from the Sunday before the run.
constexpr std::uint32_t kDay = 86400;

// Each test reads configuration text into the global ScanDirList and checks the blocks, masks and
// actions that result.
class RuleStatementsTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // TZ is set to UTC before tzset() so that converting local time agrees with the UTC constants
    // above.
    setenv("TZ", "UTC", 1);
    tzset();
    // Pins the rules clock at kNow, so that every schedule resolves against the same Wednesday
    // noon.
    SetRulesNow(kNow);
    base_ = dir_ / "net";
    // Puts one *.MSG file of 190 zero bytes in the base directory before any block names it.
    WriteFile(base_ + "/1.MSG", std::string(190, '\0'));
  }
  void TearDown() override { ConfigTest::TearDown(); }

  // Reads a block on the base followed by the given lines; expects success.
  ScanDir& Block(const std::string& lines, const std::string& options = "") {
    // Options go straight after the closing quote of the path, so callers start them with a blank,
    // as in " Daily".
    const std::string text = "ScanDir: \"" + base_ + "\"" + options + "\n" + lines;
    // EXPECT rather than ASSERT, so that a failed read reports the screen output and the helper
    // still returns the last block.
    EXPECT_EQ(Read(text), 0) << Screen();
    EXPECT_FALSE(ScanDirList.Empty());
    // Read appends blocks, so the block just read is the last one in ScanDirList.
    return *ScanDirList.Last();
  }

  // Gathers the DoLists in reading order as pointers, so that tests can index them.
  static std::vector<const DoList*> Lists(const ScanDir& dir) {
    std::vector<const DoList*> out;
    for (const DoList& list : dir.DoLists) out.push_back(&list);
    return out;
  }
  // Callers must have read at least one mask and one action, because the first DoList and its
  // first action are dereferenced without a check.
  static const Action& FirstAction(const ScanDir& dir) {
    return *dir.DoLists.First()->Actions.First();
  }
  static const Mask& FirstMask(const ScanDir& dir) { return *dir.DoLists.First()->Masks.First(); }

  // Turns a schedule into comparable (STime, ETime) pairs; an ETime of 0 marks a single start time
  // rather than a range.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> Windows(const TimesList& times) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const tTimes& t : times) out.emplace_back(t.STime, t.ETime);
    return out;
  }

  // The directory dir_/net that every Block() call scans.
  std::string base_;
};

TEST_F(RuleStatementsTest, RunsOfMasksAndActionsFormDoLists) {
  ScanDir& dir = Block(
      "Mask: * * * * * *\n"
      "Action: Ignore\n"
      "Action: Delete\n"
      "*Mask: * * * * * *\n"
      "+KludgeMask: \"MSGID\" * *\n"
      "+BodyMask: * * *\n"
      "Action: Ignore\n"
      "BodyMask: \"x\" * *\n"
      "Action: DeleteAttach\n");
  // A mask that follows an action starts a new DoList: one mask with two actions; then three masks
  // chained by * and + that share one action; then a BodyMask with DeleteAttach.
  auto lists = Lists(dir);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[0]->Masks.Size(), 1u);
  EXPECT_EQ(lists[0]->Actions.Size(), 2u);
  EXPECT_EQ(lists[1]->Masks.Size(), 3u);
  EXPECT_EQ(lists[1]->Actions.Size(), 1u);
  EXPECT_EQ(lists[2]->Masks.Size(), 1u);
  EXPECT_EQ(lists[2]->Actions.First()->ActionKind, ActionCode::DeleteAttach);
  // Every mask and action, in any list, points back to the block it was read in.
  for (const DoList* list : lists) {
    for (const Mask& mask : list->Masks) EXPECT_EQ(mask.Owner, &dir);
    for (const Action& action : list->Actions) EXPECT_EQ(action.Owner, &dir);
  }
}

TEST_F(RuleStatementsTest, ABlockEndsAtTheNextScanDir) {
  // The second ScanDir line carries Renumber and Flag after its path, and MaxAge comes after it,
  // so all three must land on the second block only.
  ASSERT_EQ(
      Read("ScanDir: \"" + base_ + "\"\nMask: * * * * * *\nAction: Ignore\n" + "ScanDir: \"" +
           base_ + "\" Renumber Flag \"#go\"\nMask: * * * * * *\n" + "Action: Delete\nMaxAge: 7\n"),
      0)
      << Screen();
  ASSERT_EQ(ScanDirList.Size(), 2u);
  const ScanDir& first = *ScanDirList.First();
  const ScanDir& second = *ScanDirList.Last();
  EXPECT_EQ(FirstAction(first).ActionKind, ActionCode::Ignore);
  EXPECT_EQ(FirstAction(second).ActionKind, ActionCode::Delete);
  EXPECT_FALSE(first.Renumber);
  EXPECT_TRUE(second.Renumber);
  EXPECT_FALSE(first.FlagFile.has_value());
  EXPECT_EQ(second.FlagFile.value_or(""), "#go");
  // The scoped setting went to the last block, not to the global one.
  EXPECT_EQ(first.MaxAge, 0u);
  EXPECT_EQ(second.MaxAge, 7u);
  EXPECT_EQ(Cfg.MaxAge, 0u);
  // A block read from a directory path keeps a Base; the hook blocks in the next test have none.
  ASSERT_NE(first.Base, nullptr);
}

TEST_F(RuleStatementsTest, RouteHookBlocksAreRememberedByLaterActions) {
  ASSERT_EQ(Read("ScanDir: \"" + base_ + "\"\nMask: * * * * * *\nAction: Ignore\n" +
                 "ScanDir: @BeforeRoute\nMask: * * * * * *\nAction: Ignore\n" +
                 "ScanDir: @AfterRoute Flag \"!f\"\nMask: * * * * * *\nAction: Delete\n" +
                 "ScanDir: \"" + base_ + "\"\nMask: * * * * * *\nAction: Ignore\n"),
            0)
      << Screen();
  // Collects the blocks in reading order: directory, @BeforeRoute, @AfterRoute, directory.
  std::vector<ScanDir*> dirs;
  for (ScanDir& d : ScanDirList) dirs.push_back(&d);
  ASSERT_EQ(dirs.size(), 4u);
  // Reading a hook block also records it in the global BeforeRouteDir or AfterRouteDir.
  EXPECT_EQ(BeforeRouteDir, dirs[1]);
  EXPECT_EQ(AfterRouteDir, dirs[2]);
  EXPECT_EQ(dirs[1]->Base, nullptr);
  EXPECT_TRUE(dirs[1]->IsBeforeRoute);
  EXPECT_TRUE(dirs[2]->IsAfterRoute);
  EXPECT_EQ(dirs[2]->FlagFile.value_or(""), "!f");
  // Each action remembers the hook blocks read before it.
  EXPECT_EQ(FirstAction(*dirs[0]).BeforeRoute, nullptr);
  EXPECT_EQ(FirstAction(*dirs[1]).AfterRoute, nullptr);
  // The AfterRoute block's own action already sees dirs[1], and the last block's action sees both
  // hook blocks.
  EXPECT_EQ(FirstAction(*dirs[2]).BeforeRoute, dirs[1]);
  EXPECT_EQ(FirstAction(*dirs[3]).BeforeRoute, dirs[1]);
  EXPECT_EQ(FirstAction(*dirs[3]).AfterRoute, dirs[2]);
}

// No prefix gives Stop, "*" gives Continue and "+" gives And; the keyword is matched in any case,
// and Name() reports its canonical spelling.
TEST_F(RuleStatementsTest, KeywordPrefixSetsTheJoinAndKind) {
  struct Case {
    const char* line;
    MaskJoinCode join;
    const char* name;
  } cases[] = {
      {"Mask: * * * * * *", MaskJoinCode::Stop, "Mask"},
      {"*Mask: * * * * * *", MaskJoinCode::Continue, "Mask"},
      {"+Mask: * * * * * *", MaskJoinCode::And, "Mask"},
      {"KludgeMask: * * *", MaskJoinCode::Stop, "KludgeMask"},
      {"*KludgeMask: * * *", MaskJoinCode::Continue, "KludgeMask"},
      {"+KludgeMask: * * *", MaskJoinCode::And, "KludgeMask"},
      {"bodymask: * * *", MaskJoinCode::Stop, "BodyMask"},
      {"*BODYMASK: * * *", MaskJoinCode::Continue, "BodyMask"},
      {"+BodyMask: * * *", MaskJoinCode::And, "BodyMask"},
  };
  for (const Case& c : cases) {
    // Clearing before each case makes Block()'s last block and FirstMask refer to this case alone.
    ClearScanDirs();
    const Mask& mask = FirstMask(Block(std::string(c.line) + "\nAction: Ignore\n"));
    EXPECT_EQ(mask.MaskJoin, c.join) << c.line;
    EXPECT_STREQ(mask.Name(), c.name) << c.line;
  }
}

TEST_F(RuleStatementsTest, NormalMaskFields) {
  // "&" and "#" in a from address need no nodelist.
  const auto& mask = static_cast<const NormalMask&>(
      FirstMask(Block("Mask: $ !2:5020/*.& \"Sysop\" 2:*/7 \"~test\" *\nAction: Ignore\n")));
  EXPECT_EQ(mask.FromName, "$");
  EXPECT_EQ(mask.ToName, "Sysop");
  EXPECT_EQ(mask.Subject, "~test");
  EXPECT_TRUE(HasMark(mask.FromAddr.zone, MarkNot));
  EXPECT_EQ(mask.FromAddr.net, 5020);
  EXPECT_TRUE(HasMark(mask.FromAddr.node, MarkAny));
  EXPECT_TRUE(HasMark(mask.FromAddr.point, MarkBehind));
  EXPECT_EQ(mask.ToAddr.zone, 2);
  EXPECT_TRUE(HasMark(mask.ToAddr.net, MarkAny));
  EXPECT_EQ(mask.ToAddr.node, 7);
  EXPECT_EQ(mask.ToAddr.point, 0);
  EXPECT_FALSE(mask.HasFlagTests());
}

// A sign holds for every letter after it until the next sign, and no sign means must-set. A later
// letter overrides an earlier one, so "a-a" ends clear. Blanks do not reset the sign, letters are
// case-sensitive, and a digit gives the loop count tested with the sign then in force. A count of
// -1 means no loop test.
TEST_F(RuleStatementsTest, FlagSignsApplyToTheLettersThatFollow) {
  struct Case {
    const char* flags;
    std::vector<std::pair<char, FlagTest>> tests;
    FlagTest loop;
    std::int32_t count;
  } cases[] = {
      {"-ab", {{'a', MustClear}, {'b', MustClear}, {'c', FlagAny}}, FlagAny, -1},
      {"+a-b", {{'a', MustSet}, {'b', MustClear}}, FlagAny, -1},
      {"ab", {{'a', MustSet}, {'b', MustSet}}, FlagAny, -1},
      {"a-a", {{'a', MustClear}}, FlagAny, -1},
      {"p L S", {{'p', MustSet}, {'L', MustSet}, {'S', MustSet}, {'l', FlagAny}}, FlagAny, -1},
      {"k3", {{'k', MustSet}}, MustSet, 3},
      {"-3+k", {{'k', MustSet}}, MustClear, 3},
      // Keyword recognition is off: runs of letters that spell keywords.
      {"Exit", {{'E', MustSet}, {'x', MustSet}, {'i', MustSet}, {'t', MustSet}}, FlagAny, -1},
      {"-Soft",
       {{'S', MustClear}, {'o', MustClear}, {'f', MustClear}, {'t', MustClear}},
       FlagAny,
       -1},
  };
  for (const Case& c : cases) {
    ClearScanDirs();
    // The flag text is the sixth field of a Mask line.
    const auto& mask = static_cast<const NormalMask&>(
        FirstMask(Block(std::string("Mask: * * * * * ") + c.flags + "\nAction: Ignore\n")));
    for (auto [letter, test] : c.tests) EXPECT_EQ(mask.Flag(letter), test) << c.flags << letter;
    EXPECT_EQ(mask.LoopTest, c.loop) << c.flags;
    EXPECT_EQ(mask.LoopCount, c.count) << c.flags;
  }
}

// "*" reads as -1 and a plain number as itself; "!" adds the bit 0x08000000, so "!3" gives 3 |
// 0x08000000.
TEST_F(RuleStatementsTest, CountsOfKludgeAndBodyMasks) {
  struct Case {
    const char* count;
    CountLimit value;
  } cases[] = {{"*", -1},        {"0", 0},
               {"5", 5},         {"!3", 3 | 0x08000000},
               {"65535", 65535}, {"!65535", 65535 | 0x08000000}};
  for (const Case& c : cases) {
    ClearScanDirs();
    // The same count text fills the KludgeMask's match count and both the line and byte limits of
    // the BodyMask joined to it with "+".
    ScanDir& dir = Block(std::string("KludgeMask: \"Via\" \"~x\" ") + c.count + "\n" +
                         "+BodyMask: * " + c.count + " " + c.count + "\nAction: Ignore\n");
    // Masks keep their reading order, so the kludge mask comes first and the body mask second.
    auto it = dir.DoLists.First()->Masks.begin();
    const auto& kludge = static_cast<const KludgeMask&>(*it);
    const auto& body = static_cast<const BodyMask&>(*++it);
    EXPECT_EQ(kludge.KludgeName, "Via");
    EXPECT_EQ(kludge.KludgeValue, "~x");
    EXPECT_EQ(kludge.MatchCount, c.value) << c.count;
    EXPECT_EQ(body.BodyText, "*");
    EXPECT_EQ(body.BodyLines, c.value) << c.count;
    EXPECT_EQ(body.BodyBytes, c.value) << c.count;
  }
}

TEST_F(RuleStatementsTest, SchedulesOfABlock) {
  ASSERT_EQ(Read("TimeStampFile: \"" + (dir_ / "ts") + "\"\n"), 0) << Screen();
  using W = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // kNow is a Wednesday, so the Sunday midnight before it is three days back.
  const std::uint32_t sunday = kToday - 3 * kDay;
  // A Daily time is an offset from midnight, and a range ends at the last second of its end minute
  // (17:00 gives 61200 + 59). "P.06:00" repeats from midnight every 21600 seconds, giving four
  // starts. "p.23:59" gives only 0 and 86340, because the next step would pass the day.
  struct Case {
    const char* schedule;
    W windows;
  } cases[] = {
      {"Daily", {{kToday, 0}}},
      {"Daily 02:00", {{kToday + 7200, 0}}},
      {"Daily 02:00 13:30", {{kToday + 7200, 0}, {kToday + 48600, 0}}},
      {"Daily 09:00-17:00", {{kToday + 32400, kToday + 61200 + 59}}},
      // Across midnight: two windows of the day of the run.
      {"Daily 22:00-02:00", {{kToday + 79200, kToday + kDay - 1}, {kToday, kToday + 7200 + 59}}},
      {"Daily P.06:00",
       {{kToday, 0}, {kToday + 21600, 0}, {kToday + 43200, 0}, {kToday + 64800, 0}}},
      {"Daily p.23:59", {{kToday, 0}, {kToday + 86340, 0}}},
      {"Weekly", {{sunday, 0}}},
      {"Weekly 5", {{sunday + 5 * kDay, 0}}},
      {"Weekly 1-5", {{sunday + kDay, sunday + 6 * kDay - 1}}},
      // Saturday to Monday: split at the day of the run.
      {"Weekly 6-1", {{sunday + 6 * kDay, kToday + kDay - 1}, {kToday, sunday + 2 * kDay - 1}}},
      {"Weekly 3 Daily 01:00", {{sunday + 3 * kDay, 0}, {kToday + 3600, 0}}},
  };
  for (const Case& c : cases) {
    ClearScanDirs();
    // The schedule goes on the ScanDir line itself, and the block has no masks or actions.
    ScanDir& dir = Block("", std::string(" ") + c.schedule);
    EXPECT_EQ(Windows(dir.Times), c.windows) << c.schedule;
  }
}

// A schedule in brackets goes to the action that carries it, and the block's Times stays empty.
// "Weekly 2" is sunday + 2 * kDay, which is kToday - kDay; blanks inside the brackets are allowed.
TEST_F(RuleStatementsTest, BracketedScheduleBelongsToItsActionOnly) {
  ScanDir& dir = Block(
      "Mask: * * * * * *\n"
      "Action: Display \"x\" [Daily 10:00]\n"
      "Action: Rewrite * * * * * +k [ Weekly 2 ]\n"
      "Action: Ignore\n");
  EXPECT_TRUE(dir.Times.Empty());
  std::vector<const Action*> actions;
  for (const Action& a : dir.DoLists.First()->Actions) actions.push_back(&a);
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(Windows(actions[0]->Times),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kToday + 36000, 0}}));
  EXPECT_EQ(Windows(actions[1]->Times),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kToday - kDay, 0}}));
  // The flags field of Rewrite, read before the bracket, still yields its header flags.
  EXPECT_EQ(actions[1]->Header->Flag('k'), MustSet);
  EXPECT_TRUE(actions[2]->Times.Empty());
}

TEST_F(RuleStatementsTest, KeywordsAreOnAgainAfterTheFlagsOfATemplate) {
  // The mask flags "Skip" are read as letters, so k is must-set. In the Rewrite, "Soft" is letters
  // too, yet the following bracket is still taken as a schedule.
  ScanDir& dir = Block("Mask: * * * * * Skip\nAction: Rewrite * * * * * Soft [Daily 02:00]\n");
  const Action& action = FirstAction(dir);
  EXPECT_EQ(action.Header->Flag('S'), MustSet);
  EXPECT_EQ(action.Header->Flag('t'), MustSet);
  EXPECT_EQ(action.Times.Size(), 1u);
  EXPECT_EQ(static_cast<const NormalMask&>(FirstMask(dir)).Flag('k'), MustSet);
}

TEST_F(RuleStatementsTest, AnIncludedFileContinuesTheLastBlock) {
  WriteFile(dir_ / "more.cfg", "Action: Delete\nMaxAge: 3\nMask: * * * * * *\nAction: Ignore\n");
  // The included Delete finishes the outer Mask's list, and MaxAge 3 applies to the block. The
  // included Mask and Ignore start a second list, which DeleteAttach after the Include joins,
  // giving it two actions.
  ScanDir& dir = Block("Mask: * * * * * *\nInclude: \"" + (dir_ / "more.cfg") + "\"\n" +
                       "Action: DeleteAttach\n");
  auto lists = Lists(dir);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0]->Actions.First()->ActionKind, ActionCode::Delete);
  EXPECT_EQ(lists[1]->Actions.Size(), 2u);
  EXPECT_EQ(lists[1]->Actions.Last()->ActionKind, ActionCode::DeleteAttach);
  EXPECT_EQ(dir.MaxAge, 3u);
}

// The flavour of Route and Poll: each keyword in any case; another word is
// refused.
TEST_F(RuleStatementsTest, FlavourKeywords) {
  const struct {
    const char* word;
    Flavour flavour;
  } cases[] = {
      {"Hold", FlavourHold},     {"CRASH", FlavourCrash},   {"direct", FlavourDirect},
      {"Normal", FlavourNormal}, {"crash", FlavourCrash},   {"hOLD", FlavourHold},
  };
  for (const auto& c : cases) {
    // Each flavour word is tried with both Route and Poll, each on a freshly cleared list.
    for (const char* kind : {"Route", "Poll"}) {
      ClearScanDirs();
      const Action& action = FirstAction(Block("Mask: * * * * * *\nAction: " + std::string(kind) +
                                               " " + c.word + " 2:5020/1\n"));
      EXPECT_EQ(action.Flavour, c.flavour) << kind << " " << c.word;
    }
  }
  ClearScanDirs();
  // A word that names no flavour, here "Fast", makes the read fail.
  EXPECT_NE(Read("ScanDir: \"" + base_ + "\"\nMask: * * * * * *\nAction: Route Fast 2:5020/1\n"),
            0);
}

TEST_F(RuleStatementsTest, ActionFields) {
  WriteFile(dir_ / "note.tpl", "Note\n");
  WriteFile(dir_ / "map.chr", "0x80 0x41\n");
  const std::string copy = dir_ / "copy";
  // Writing copy/.keep gives the Copy and NewMsg actions a directory that holds a file.
  WriteFile(copy + "/.keep", "");
  ScanDir& dir = Block(
      "Mask: * * * * * *\n"
      "Action: Copy \"" +
      copy +
      "\"\n"
      "Action: Route Crash %\n"
      "Action: Poll Hold 2:5020/1.0\n"
      "Action: Route Direct %.0\n"
      "Action: Split 100\n"
      "Action: Call \"echo @subject\"\n"
      "Action: Call \"" +
      (dir_ / "note.tpl") +
      "\" \"out.txt\" \"cat out.txt\"\n"
      "Action: ChangePath \"\"\n"
      "Action: AppendToFile \"" +
      (dir_ / "note.tpl") +
      "\" \"log.txt\"\n"
      "Action: Recode \"" +
      (dir_ / "map.chr") +
      "\"\n"
      "Action: NewMsg \"" +
      (dir_ / "note.tpl") + "\" \"" + copy + "\" % @ $ $ \"Re: @subject\" +p\n");
  std::vector<const Action*> a;
  for (const Action& action : dir.DoLists.First()->Actions) a.push_back(&action);
  // Eleven actions, indexed below in the order they were written.
  ASSERT_EQ(a.size(), 11u);
  EXPECT_EQ(a[0]->ActionKind, ActionCode::Copy);
  ASSERT_NE(a[0]->Target, nullptr);
  EXPECT_EQ(a[1]->ActionKind, ActionCode::Route);
  EXPECT_EQ(a[1]->Flavour, FlavourCrash);
  // "%" as an address puts MarkTo on both the zone and the point; "%.0" below gives the point an
  // explicit 0 instead.
  EXPECT_TRUE(HasMark(a[1]->Addr.zone, MarkTo));
  EXPECT_TRUE(HasMark(a[1]->Addr.point, MarkTo));
  EXPECT_EQ(a[2]->ActionKind, ActionCode::Poll);
  EXPECT_EQ(a[2]->Flavour, FlavourHold);
  // "2:5020/1.0" is printed without its zero point.
  EXPECT_EQ(a[2]->Addr.Text(), "2:5020/1");
  EXPECT_EQ(a[3]->Flavour, FlavourDirect);
  EXPECT_EQ(a[3]->Addr.point, 0);
  EXPECT_EQ(a[4]->Lines, 100);
  EXPECT_EQ(a[5]->Text, "echo @subject");
  // Call with one string stores it as the command text with no template. With three strings they
  // are taken as template, output file name and command.
  EXPECT_EQ(a[5]->Template, nullptr);
  EXPECT_NE(a[6]->Template, nullptr);
  EXPECT_EQ(a[6]->FileName, "out.txt");
  EXPECT_EQ(a[6]->Text, "cat out.txt");
  EXPECT_EQ(a[7]->ActionKind, ActionCode::ChangePath);
  // ChangePath accepts an empty string as its path.
  EXPECT_EQ(a[7]->FileName, "");
  EXPECT_EQ(a[8]->ActionKind, ActionCode::AppendToFile);
  EXPECT_EQ(a[8]->FileName, "log.txt");
  // Only 0x80 is remapped; other bytes, such as 0x81, map to themselves.
  EXPECT_EQ(a[9]->RecodeTable[0x80], 0x41);
  EXPECT_EQ(a[9]->RecodeTable[0x81], 0x81);
  EXPECT_EQ(a[10]->ActionKind, ActionCode::NewMsg);
  ASSERT_NE(a[10]->Header, nullptr);
  // After the template and the target directory, NewMsg reads the header fields in mask order. "@"
  // in the from address gives MarkOwn, "$" in the to address gives MarkFrom, and "+p" sets p.
  EXPECT_EQ(a[10]->Header->FromName, "%");
  EXPECT_EQ(a[10]->Header->ToName, "$");
  EXPECT_TRUE(HasMark(a[10]->Header->FromAddr.zone, MarkOwn));
  EXPECT_TRUE(HasMark(a[10]->Header->ToAddr.zone, MarkFrom));
  EXPECT_EQ(a[10]->Header->Subject, "Re: @subject");
  EXPECT_EQ(a[10]->Header->Flag('p'), MustSet);
  EXPECT_NE(a[10]->Target, nullptr);
}

TEST_F(RuleStatementsTest, CharMapLines) {
  // C numbers; "#" and text as separators; 0 neither maps nor is a target.
  WriteFile(dir_ / "map.chr",
            "# a comment line\n"
            "0x80 0x41\n"
            "0101 66   # octal 65 to 66\n"
            "200#201\n"
            "300x 5\n"  // not a number: counts as 0, skipped
            "67 0\n"
            "68\n"
            "69 0x170\n");  // low 8 bits of the target
  ScanDir& dir = Block("Mask: * * * * * *\nAction: Recode \"" + (dir_ / "map.chr") + "\"\n");
  const RecodeMap& map = FirstAction(dir).RecodeTable;
  EXPECT_EQ(map[0x80], 0x41);
  EXPECT_EQ(map[65], 66);
  EXPECT_EQ(map[200], 201);
  EXPECT_EQ(map[67], 67);
  EXPECT_EQ(map[68], 68);
  // "0101" is octal 65, "#" separates 200 from 201, a target of 0 or no target leaves a byte
  // alone, and 0x170 keeps only its low 8 bits, 0x70.
  EXPECT_EQ(map[69], 0x70);
  int changed = 0;
  for (int i = 0; i < 256; ++i) changed += map[i] != i;
  // Four bytes change: 0x80, 65, 200 and 69.
  EXPECT_EQ(changed, 4);
}

TEST_F(RuleStatementsTest, CharMapOf256MappingsIsAcceptedAndThe257thRefused) {
  std::string lines;
  // 256 lines map 1 to 255 and then 1 again to 7, so a repeated source byte still counts toward
  // the limit.
  for (int i = 0; i < 256; ++i) lines += std::to_string(1 + i % 255) + " 7\n";
  WriteFile(dir_ / "full.chr", lines);
  Block("Mask: * * * * * *\nAction: Recode \"" + (dir_ / "full.chr") + "\"\n");
  // One more line makes 257 mappings, and the read must be refused.
  WriteFile(dir_ / "big.chr", lines + "9 9\n");
  ClearScanDirs();
  const std::string config = "ScanDir: \"" + base_ + "\"\nMask: * * * * * *\nAction: Recode \"" +
                             (dir_ / "big.chr") + "\"\n";
  EXPECT_NE(Read(config), 0);
  // The refusal names the table file on the screen.
  EXPECT_NE(Screen().find("^ Char map table \"" + (dir_ / "big.chr") + "\" is big\n"),
            std::string::npos)
      << Screen();
}

}  // namespace
