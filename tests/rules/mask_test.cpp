/*
 * Tests single masks' Compare on built messages: NormalMask names, subject, addresses, flag
 * letters, loop counts, age and attach tests; KludgeMask line counts; and BodyMask text, line and
 * byte counts. They also check Print output, the count-limit helpers and the error texts for
 * statements. EvalMasksTest then checks how EvalMasks joins Stop, Continue and And masks into
 * groups. Every mask points at the fixture's block_, whose MaxAge, LoopStr and FileInbound win
 * over the matching Cfg values once set.
 */
#include "rules/mask.h"

#include <gtest/gtest.h>

#include "rules_fixture.h"

namespace {

class MaskTest : public RulesTest {
 protected:
  // Masks keep a pointer to this block, so settings changed after a mask is made still affect its
  // next Compare.
  ScanDir block_;
  // A fresh mask with every field at its default, which Print shows as "*" and which matches any
  // message.
  NormalMask Mask() { return NormalMask(&block_, MaskJoinCode::Stop); }
};

TEST_F(MaskTest, DefaultMaskTakesEveryMessage) {
  NormalMask mask = Mask();
  EXPECT_TRUE(mask.Compare(Netmail()));
  cMSG empty;
  EXPECT_TRUE(mask.Compare(empty));
}

TEST_F(MaskTest, NamesSubjectAndAddresses) {
  // The cases imply Netmail's sender matches "john*" at 2:5020/1 and its recipient is Ann at
  // 2:5020/2. Names match regardless of case, and "!~price" fails because the subject contains
  // "Price".
  cMSG m = Netmail("Price list");
  struct Case {
    const char* from_name;
    const char* from_addr;
    const char* to_name;
    const char* to_addr;
    const char* subject;
    bool result;
  } cases[] = {
      {"john*", "2:5020/1", "ann", "2:5020/2", "*", true},
      {"*", "*", "*", "*", "!~price", false},
      {"*", "*", "*", "*", "!~invoice", true},
      {"*", "*", "*", "*", "!*", false},
      {"Ann", "*", "*", "*", "*", false},
      {"*", "2:5020/2", "*", "*", "*", false},
      {"*", "*", "*", "2:5020/1", "*", false},
      {"*", "*", "*", "!2:5020/2", "*", false},
      {"*", "*", "*", "2:5020/*", "*", true},
  };
  for (const auto& c : cases) {
    NormalMask mask = Mask();
    mask.FromName = c.from_name;
    mask.FromAddr = FtnAddr::FromText(c.from_addr);
    mask.ToName = c.to_name;
    mask.ToAddr = FtnAddr::FromText(c.to_addr);
    mask.Subject = c.subject;
    EXPECT_EQ(mask.Compare(m), c.result) << mask.Print();
  }
}

TEST_F(MaskTest, AttributeLettersWithBothSigns) {
  cMSG m = Netmail();  // Pvt, Loc
  // The results follow from Netmail's Pvt and Loc plus the KS bit added here.
  m.attr |= cMSG::KS;
  struct Case {
    char letter;
    FlagTest test;
    bool result;
  } cases[] = {
      {'p', MustSet, true},   {'p', MustClear, false}, {'c', MustSet, false},
      {'c', MustClear, true}, {'k', MustSet, true},    {'l', MustClear, false},
      {'e', MustSet, false},  {'e', MustClear, true},  {'E', MustSet, false},
      {'S', MustSet, false},  {'L', MustClear, true},
  };
  for (const auto& c : cases) {
    NormalMask mask = Mask();
    ASSERT_TRUE(mask.SetFlag(c.letter, c.test));
    EXPECT_EQ(mask.Compare(m), c.result) << mask.Print();
  }
  // Several letters: all must hold.
  NormalMask mask = Mask();
  mask.SetFlag('p', MustSet);
  mask.SetFlag('k', MustSet);
  mask.SetFlag('h', MustClear);
  EXPECT_TRUE(mask.Compare(m));
  // The mask now requires 'h' set, which the message lacks, so it fails.
  mask.SetFlag('h', MustSet);
  EXPECT_FALSE(mask.Compare(m));
}

TEST_F(MaskTest, OnlyTheTwentyEightLettersAreFlags) {
  NormalMask mask = Mask();
  // 28 letters are accepted; 'w', 'z', 'B', 'C', a digit and a space are rejected with false.
  for (char c : std::string("aAbcdeEfghijklLmnopqrsStuvxy"))
    EXPECT_TRUE(mask.SetFlag(c, MustSet)) << c;
  for (char c : std::string("wzBC1 ")) EXPECT_FALSE(mask.SetFlag(c, MustSet)) << c;
}

// Two Via lines name "MyTosser" and one names 2:5020/9. MustSet n passes when the count of lines
// with the loop string is at least n, MustClear n when it is below n. With Cfg.LoopStr the count
// is 2: (2, set) true, (2, clear) false, (3, clear) true. With the block's 2:5020/9 the count is
// 1.
TEST_F(MaskTest, LoopCountUsesTheBlockOrGlobalLoopString) {
  cMSG m = Netmail();
  m.vias.Add("\x01Via 2:5020/1 @20240515.100000 MyTosser");
  m.vias.Add("\x01Via 2:5020/1 @20240515.110000 MyTosser");
  m.vias.Add("\x01Via 2:5020/9 @20240515.110000 Other");

  NormalMask mask = Mask();
  mask.SetLoopCount(2, MustSet);
  // No loop string anywhere: 0 loops.
  EXPECT_FALSE(mask.Compare(m));
  mask.SetLoopCount(0, MustSet);
  EXPECT_TRUE(mask.Compare(m));

  Cfg.LoopStr = "MyTosser";
  mask.SetLoopCount(2, MustSet);
  EXPECT_TRUE(mask.Compare(m));
  mask.SetLoopCount(2, MustClear);
  EXPECT_FALSE(mask.Compare(m));
  mask.SetLoopCount(3, MustClear);
  EXPECT_TRUE(mask.Compare(m));

  // The block's own loop string wins.
  block_.LoopStr = "2:5020/9";
  mask.SetLoopCount(1, MustSet);
  EXPECT_TRUE(mask.Compare(m));
}

// Old means more whole days than MaxAge. 10 days 23 hours counts as 10, not above 10; 11 days is
// old. A future date counts as age 0, and date 0 is never old. With the block's 20 days, 15 days
// is not old.
TEST_F(MaskTest, AgeCountsWholeDays) {
  Cfg.MaxAge = 10;
  NormalMask old_mask = Mask();
  old_mask.SetFlag('g', MustSet);
  NormalMask young_mask = Mask();
  young_mask.SetFlag('g', MustClear);
  struct Case {
    std::time_t date;
    bool old;
  } cases[] = {
      {kNow - 10 * 86400 - 23 * 3600, false},  // 10 days 23 hours: 10 whole days
      {kNow - 11 * 86400, true},
      {kNow + 5 * 86400, false},  // in the future: age 0
      {0, false},                 // no date
  };
  for (const auto& c : cases) {
    cMSG m = Netmail();
    m.date = c.date;
    EXPECT_EQ(old_mask.Compare(m), c.old) << c.date;
    EXPECT_EQ(young_mask.Compare(m), !c.old) << c.date;
  }
  // The block's limit wins over the global one.
  block_.MaxAge = 20;
  cMSG m = Netmail();
  m.date = kNow - 15 * 86400;
  EXPECT_FALSE(old_mask.Compare(m));
}

// The inbound holds a.zip (100 bytes) and b.zip (50 bytes) under a limit of 120. Without Att, both
// signs of 'x' and 'A' fail. 'x' set holds only when every file named in the subject exists; 'A'
// set holds when their summed size exceeds the limit.
TEST_F(MaskTest, AttachLettersNeedAtt) {
  std::string inbound = tmp_ / "in";
  WriteFile(inbound + "/a.zip", std::string(100, 'a'));
  WriteFile(inbound + "/b.zip", std::string(50, 'b'));
  Cfg.FileInbound = inbound + "/";
  Cfg.MaxAttachSize = 120;

  cMSG no_att = Netmail("a.zip");
  cMSG both = Netmail("a.zip b.zip");
  both.attr |= cMSG::Att;
  cMSG missing = Netmail("a.zip nothere.zip");
  missing.attr |= cMSG::Att;
  cMSG small = Netmail("b.zip");
  small.attr |= cMSG::Att;

  struct Case {
    char letter;
    FlagTest test;
    const cMSG* message;
    bool result;
  } cases[] = {
      {'x', MustSet, &no_att, false},  {'x', MustClear, &no_att, false},
      {'A', MustSet, &no_att, false},  {'A', MustClear, &no_att, false},
      {'x', MustSet, &both, true},     {'x', MustClear, &both, false},
      {'x', MustSet, &missing, false}, {'x', MustClear, &missing, true},
      {'A', MustSet, &both, true},     {'A', MustClear, &both, false},  // 150 > 120
      {'A', MustSet, &small, false},   {'A', MustClear, &small, true},  // 50 <= 120
      {'A', MustSet, &missing, false},  // a missing file adds 0: 100
  };
  for (const auto& c : cases) {
    NormalMask mask = Mask();
    mask.SetFlag(c.letter, c.test);
    EXPECT_EQ(mask.Compare(*c.message), c.result) << mask.Print() << " on " << c.message->Subject();
  }
}

// Compare finds f.zip only through the block's own inbound. Afterwards, CurrentFileInbound points
// back at the global one.
TEST_F(MaskTest, AttachTestsUseTheBlockFileInboundAndRestoreTheGlobalOne) {
  std::string global = tmp_ / "global";
  std::string own = tmp_ / "own";
  WriteFile(own + "/f.zip", "x");
  platform::MakeDirectory(global);
  Cfg.FileInbound = global + "/";
  block_.FileInbound = own + "/";
  cMSG m = Netmail("f.zip");
  m.attr |= cMSG::Att;
  NormalMask mask = Mask();
  mask.SetFlag('x', MustSet);
  EXPECT_TRUE(mask.Compare(m));
  ASSERT_NE(CurrentFileInbound(), nullptr);
  EXPECT_EQ(*CurrentFileInbound(), global + "/");
}

// Via lines count along with the other kludges. "?VIA" matches both Via lines regardless of case.
// CountAtLeast(n) passes for at least n lines, CountBelow(n) for fewer than n, but a count of zero
// never matches: all three REPLY rows fail.
TEST_F(MaskTest, KludgeCounts) {
  cMSG m = Netmail();
  m.kludges.Add("\x01MSGID: 2:5020/1 12345678");
  m.kludges.Add("\x01PID: Tosser 1");
  m.vias.Add("\x01Via 2:5020/1 @20240515.100000 A");
  m.vias.Add("\x01Via 2:5020/2 @20240515.110000 B");
  struct Case {
    const char* name;
    const char* value;
    CountLimit count;
    bool result;
  } cases[] = {
      {"*", "*", kCountNone, true},
      {"?VIA", "*", CountAtLeast(2), true},
      {"?VIA", "*", CountAtLeast(3), false},
      {"?VIA", "*", CountBelow(3), true},
      {"?VIA", "*", CountBelow(2), false},
      {"?VIA", "~2:5020/2", CountBelow(3), true},  // one line
      {"?PID:", "Tosser*", kCountNone, true},
      {"?REPLY:", "*", kCountNone, false},
      {"?REPLY:", "*", CountBelow(3), false},  // no line at all never matches
      {"?REPLY:", "*", CountAtLeast(0), false},
  };
  for (const auto& c : cases) {
    KludgeMask mask(&block_, MaskJoinCode::Stop);
    mask.KludgeName = c.name;
    mask.KludgeValue = c.value;
    mask.MatchCount = c.count;
    EXPECT_EQ(mask.Compare(m), c.result) << mask.Print();
  }
}

TEST_F(MaskTest, KludgeCountBelowThree) {
  KludgeMask mask(&block_, MaskJoinCode::Stop);
  mask.KludgeName = "?Via";
  mask.MatchCount = CountBelow(3);
  // 0 lines fail for lack of any line, 1 and 2 pass, and 3 is not below 3.
  for (int lines = 0; lines <= 3; ++lines) {
    cMSG m = Netmail();
    for (int i = 0; i < lines; ++i) m.vias.Add("\x01Via 2:5020/1 @20240515.100000 A");
    EXPECT_EQ(mask.Compare(m), lines == 1 || lines == 2) << lines;
  }
}

TEST_F(MaskTest, DeletedLinesAreNotCounted) {
  cMSG m = Netmail();
  m.kludges.Add("\x01PID: x");
  // Setting both parts to nullopt marks the PID line deleted. The default kludge mask, which
  // matches any line, then finds none.
  m.kludges.Last()->Set(std::nullopt, std::nullopt);
  KludgeMask mask(&block_, MaskJoinCode::Stop);
  EXPECT_FALSE(mask.Compare(m));
}

TEST_F(MaskTest, BodyTextLinesAndBytes) {
  // The byte count includes the three "\r", giving 14. Unlike kludge counts, an empty body's zero
  // lines pass CountBelow(1), while "!*" and "~x" both fail on it.
  cMSG m = Netmail("s", "one\rtwo\rthree\r");  // 3 lines, 14 bytes
  cMSG empty = Netmail("s", "");
  struct Case {
    const cMSG* message;
    const char* text;
    CountLimit lines;
    CountLimit bytes;
    bool result;
  } cases[] = {
      {&m, "*", kCountNone, kCountNone, true},        {&m, "~TWO", kCountNone, kCountNone, true},
      {&m, "!~two", kCountNone, kCountNone, false},   {&m, "*", CountAtLeast(3), kCountNone, true},
      {&m, "*", CountAtLeast(4), kCountNone, false},  {&m, "*", CountBelow(3), kCountNone, false},
      {&m, "*", CountBelow(4), kCountNone, true},     {&m, "*", kCountNone, CountAtLeast(14), true},
      {&m, "*", kCountNone, CountAtLeast(15), false}, {&m, "*", kCountNone, CountBelow(14), false},
      {&empty, "*", CountBelow(1), kCountNone, true}, {&empty, "~x", kCountNone, kCountNone, false},
      {&empty, "!*", kCountNone, kCountNone, false},
  };
  for (const auto& c : cases) {
    BodyMask mask(&block_, MaskJoinCode::Stop);
    mask.BodyText = c.text;
    mask.BodyLines = c.lines;
    mask.BodyBytes = c.bytes;
    EXPECT_EQ(mask.Compare(*c.message), c.result) << mask.Print();
  }
}

TEST_F(MaskTest, PrintInStatementForm) {
  NormalMask mask(&block_, MaskJoinCode::Continue);
  mask.FromName = "John*";
  mask.FromAddr = FtnAddr::FromText("2:5020/*");
  mask.ToAddr = FtnAddr::FromText("!2:5020/2");
  mask.Subject = "~x";
  mask.SetFlag('p', MustSet);
  mask.SetFlag('g', MustClear);
  mask.SetFlag('S', MustSet);
  mask.SetLoopCount(3, MustClear);
  EXPECT_EQ(mask.Print(), "*Mask: \"John*\" 2:5020/* \"*\" !2:5020/2 \"~x\" -g+p+S-3");

  NormalMask plain(&block_, MaskJoinCode::Stop);
  EXPECT_EQ(plain.Print(), "Mask: \"*\" *:*/*.* \"*\" *:*/*.* \"*\" *");

  KludgeMask kludge(&block_, MaskJoinCode::And);
  kludge.KludgeName = "?PID:";
  kludge.MatchCount = CountBelow(3);
  EXPECT_EQ(kludge.Print(), "+KludgeMask: \"?PID:\" \"*\" !3");

  BodyMask body(&block_, MaskJoinCode::Unset);
  body.BodyLines = CountAtLeast(10);
  EXPECT_EQ(body.Print(), "--==(InternalError)==--BodyMask: \"*\" 10 *");
}

// Values up to 65535 give no error. CountBelow sets the 0x08000000 bit over its value. kCountNone
// and CountAtLeast(0) pass a count of 0; CountBelow(0) passes none.
TEST_F(MaskTest, CountLimits) {
  EXPECT_EQ(CountLimitError(65535), "");
  EXPECT_EQ(CountLimitError(70000), "Parameter shoul be less that 65535");
  EXPECT_EQ(CountBelow(70), 70 | 0x08000000);
  EXPECT_TRUE(CountPasses(kCountNone, 0));
  EXPECT_TRUE(CountPasses(CountAtLeast(0), 0));
  EXPECT_FALSE(CountPasses(CountBelow(0), 0));
}

TEST_F(MaskTest, StatementChecks) {
  EXPECT_EQ(MaskWithoutScanDirError("KludgeMask"), "'KludgeMask:' without 'ScanDir:'");

  // "$" gives the From error only with the second argument true. The negated address gives the To
  // error only with the third argument true, and passes with both false.
  FtnAddr from_dollar = FtnAddr::FromText("$");
  EXPECT_EQ(MaskAddressError(from_dollar, true, false), "Invalid 'From' Address.");
  EXPECT_EQ(MaskAddressError(FtnAddr::FromText("!2:5020/2"), false, true), "Invalid 'To' Address.");
  EXPECT_EQ(MaskAddressError(FtnAddr::FromText("!2:5020/2"), false, false), "");
  EXPECT_EQ(MaskAddressError(FtnAddr::FromText("%"), false, true), "");
  EXPECT_EQ(MaskAddressError(FtnAddr::FromText("2:5020/*"), true, false), "");

  EXPECT_EQ(NodelistMaskError(FtnAddr::FromText("#"), false),
            "You can't use '#' mask without nodelist.");
  EXPECT_EQ(NodelistMaskError(FtnAddr::FromText("2:5020/1.&"), false),
            "You can't use '&' mask without nodelist.");
  EXPECT_EQ(NodelistMaskError(FtnAddr::FromText("#"), true), "");

  // 'g' and 'A' need a MaxAge or MaxAttachSize, taken from the block or from Cfg. With the second
  // argument true, 'g' and 'x' are refused but 'p' is accepted.
  EXPECT_EQ(FlagLetterError('g', false, &block_),
            "Not one (global or local) MaxAge is not defined.");
  EXPECT_EQ(FlagLetterError('A', false, &block_),
            "Not one (global or local) MaxAttachSize is not defined.");
  block_.MaxAge = 3;
  Cfg.MaxAttachSize = 10;
  EXPECT_EQ(FlagLetterError('g', false, &block_), "");
  EXPECT_EQ(FlagLetterError('A', false, &block_), "");
  EXPECT_EQ(FlagLetterError('g', true, &block_), "You can use 'g' flag only in 'Mask:'.");
  EXPECT_EQ(FlagLetterError('x', true, &block_), "You can use 'x' flag only in 'Mask:'.");
  EXPECT_EQ(FlagLetterError('p', true, &block_), "");
  EXPECT_EQ(LoopCountError(true, false), "You can use 'loop flag' flag only in 'Mask:'.");
  EXPECT_EQ(LoopCountError(false, true), "Only one loop count should be in mask.");
  EXPECT_EQ(LoopCountError(false, false), "");
}

// EvalMasks over one DoList built from (join, matches) pairs.
class EvalMasksTest : public RulesTest {
 protected:
  // matches picks subject "*", which any message passes, or a subject Netmail does not have.
  void Add(MaskJoinCode join, bool matches) {
    auto mask = MakeNormalMask(&block_, join);
    mask->Subject = matches ? "*" : "no such subject";
    list_.Masks.Append(std::move(mask));
  }
  ScanDir block_;
  DoList list_;
};

// The cases rely on these rules: an empty list is NoMatch; a Stop or Continue mask heads a group,
// and its result comes from that head's join; And masks must all pass with their head; the first
// group that passes decides.
TEST_F(EvalMasksTest, Groups) {
  using J = MaskJoinCode;
  using R = MasksResult;
  struct Case {
    std::vector<std::pair<J, bool>> masks;
    R result;
  } cases[] = {
      {{}, R::NoMatch},
      {{{J::Stop, true}}, R::MatchedStop},
      {{{J::Continue, true}}, R::MatchedContinue},
      {{{J::Stop, false}}, R::NoMatch},
      {{{J::Stop, false}, {J::Continue, true}}, R::MatchedContinue},
      {{{J::Continue, true}, {J::Stop, true}},
       R::MatchedContinue},  // the first matching group decides
      // Mask + KludgeMask + BodyMask: all three must match.
      {{{J::Stop, true}, {J::And, true}, {J::And, true}}, R::MatchedStop},
      {{{J::Stop, true}, {J::And, false}, {J::And, true}}, R::NoMatch},
      {{{J::Stop, true}, {J::And, true}, {J::And, false}, {J::Continue, true}}, R::MatchedContinue},
      // A failing head skips its And masks, then the next group is tried.
      {{{J::Stop, false}, {J::And, true}, {J::Continue, true}}, R::MatchedContinue},
      // A leading And mask heads a group with Stop behaviour.
      {{{J::And, true}}, R::MatchedStop},
  };
  for (const auto& c : cases) {
    // list_ is shared across the cases, so it is cleared before each case is built.
    list_.Masks.Clear();
    for (auto [join, matches] : c.masks) Add(join, matches);
    EXPECT_EQ(EvalMasks(list_, Netmail()), c.result) << c.masks.size();
  }
}

TEST_F(EvalMasksTest, MixedKindsInOneGroup) {
  // The default normal mask always passes, so the result rests on the PID line and the body's
  // "secret".
  list_.Masks.Append(MakeNormalMask(&block_, MaskJoinCode::Stop));
  auto kludge = MakeKludgeMask(&block_, MaskJoinCode::And);
  kludge->KludgeName = "?PID:";
  list_.Masks.Append(std::move(kludge));
  auto body = MakeBodyMask(&block_, MaskJoinCode::And);
  body->BodyText = "~secret";
  list_.Masks.Append(std::move(body));

  cMSG m = Netmail("s", "a secret\r");
  EXPECT_EQ(EvalMasks(list_, m), MasksResult::NoMatch);  // no PID line
  m.kludges.Add("\x01PID: x");
  EXPECT_EQ(EvalMasks(list_, m), MasksResult::MatchedStop);
  m.SetBody("nothing\r");
  EXPECT_EQ(EvalMasks(list_, m), MasksResult::NoMatch);
}

}  // namespace
