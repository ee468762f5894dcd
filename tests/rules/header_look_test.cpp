// The first look of a scan at a message's names, subject and date
// (HeaderLookFor, ReadHeader, MayBeTaken) against the masks on the whole
// message (EvalMasks): a message the look rules out is one no DoList takes,
// for every mask kind, join and negation, in Squish and JAM areas and a
// *.MSG directory.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rules/action.h"
#include "rules/mask.h"
#include "rules_fixture.h"
#include "run/run_counts.h"
#include "run/run_mode.h"

namespace {

// One row: the masks of a block, and the look they allow.
struct MaskRow {
  const char* what;
  std::function<void(ScanDir*)> masks;
  HeaderLook look;
  // The masks test nothing but names, subject and date: the look decides
  // exactly what the whole message does.
  bool exact;
};

NormalMask* AddNormal(ScanDir* dir, MaskJoinCode join,
                      const std::function<void(NormalMask&)>& set) {
  auto mask = MakeNormalMask(dir, join);
  set(*mask);
  return static_cast<NormalMask*>(dir->AppendMask(std::move(mask)));
}

void AddKludge(ScanDir* dir, MaskJoinCode join, const std::string& name, const std::string& value) {
  auto mask = MakeKludgeMask(dir, join);
  mask->KludgeName = name;
  mask->KludgeValue = value;
  dir->AppendMask(std::move(mask));
}

void AddBody(ScanDir* dir, MaskJoinCode join, const std::string& text) {
  auto mask = MakeBodyMask(dir, join);
  mask->BodyText = text;
  dir->AppendMask(std::move(mask));
}

// A Delete action, closing the DoList its masks form.
void AddDelete(ScanDir* dir) {
  dir->AppendAction(MakePlainAction(ActionCode::Delete, dir));
}

// An action that changes nothing, closing the DoList its masks form.
void CloseList(ScanDir* dir) {
  dir->AppendAction(MakeDisplayAction("taken", dir));
}

constexpr MaskJoinCode kStop = MaskJoinCode::Stop;
constexpr MaskJoinCode kAnd = MaskJoinCode::And;
constexpr MaskJoinCode kContinue = MaskJoinCode::Continue;

// "Иван" in CP866, lower and upper case.
const std::string kIvanLower = "\xa8\xa2\xa0\xad";
const std::string kIvanUpper = "\x88\x82\x80\x8d";

const MaskRow kRows[] = {
    {"from name",
     [](ScanDir* d) { AddNormal(d, kStop, [](NormalMask& m) { m.FromName = "John Smith"; }); },
     HeaderLook::Names, true},
    {"from name negated",
     [](ScanDir* d) { AddNormal(d, kStop, [](NormalMask& m) { m.FromName = "!John*"; }); },
     HeaderLook::Names, true},
    {"to name contains",
     [](ScanDir* d) { AddNormal(d, kStop, [](NormalMask& m) { m.ToName = "~nn"; }); },
     HeaderLook::Names, true},
    {"subject wildcard",
     [](ScanDir* d) { AddNormal(d, kStop, [](NormalMask& m) { m.Subject = "Re:*"; }); },
     HeaderLook::Names, true},
    {"empty subject",
     [](ScanDir* d) { AddNormal(d, kStop, [](NormalMask& m) { m.Subject = ""; }); },
     HeaderLook::Names, true},
    {"OEM upper case",
     [](ScanDir* d) { AddNormal(d, kStop, [](NormalMask& m) { m.FromName = kIvanUpper + "*"; }); },
     HeaderLook::Names, true},
    {"everything any", [](ScanDir* d) { AddNormal(d, kStop, [](NormalMask&) {}); },
     HeaderLook::None, true},
    {"old", [](ScanDir* d) { AddNormal(d, kStop, [](NormalMask& m) { m.SetFlag('g', MustSet); }); },
     HeaderLook::NamesAndDate, true},
    {"not old",
     [](ScanDir* d) { AddNormal(d, kStop, [](NormalMask& m) { m.SetFlag('g', MustClear); }); },
     HeaderLook::NamesAndDate, true},
    {"name and from address",
     [](ScanDir* d) {
       AddNormal(d, kStop, [](NormalMask& m) {
         m.FromName = "John*";
         m.FromAddr = FtnAddr::FromText("2:5020/1");
       });
     },
     HeaderLook::Names, false},
    {"name and negated to address",
     [](ScanDir* d) {
       AddNormal(d, kStop, [](NormalMask& m) {
         m.ToName = "*";
         m.Subject = "!alpha";
         m.ToAddr = FtnAddr::FromText("!2:5020/2");
       });
     },
     HeaderLook::Names, false},
    {"from address alone",
     [](ScanDir* d) {
       AddNormal(d, kStop, [](NormalMask& m) { m.FromAddr = FtnAddr::FromText("2:5020/99"); });
     },
     HeaderLook::None, false},
    {"name and flags",
     [](ScanDir* d) {
       AddNormal(d, kStop, [](NormalMask& m) {
         m.FromName = "*Smith";
         m.SetFlag('d', MustSet);
         m.SetFlag('e', MustClear);
       });
     },
     HeaderLook::Names, false},
    {"a flag that must be clear",
     [](ScanDir* d) { AddNormal(d, kStop, [](NormalMask& m) { m.SetFlag('p', MustClear); }); },
     HeaderLook::Names, false},
    {"local, not sent",
     [](ScanDir* d) {
       AddNormal(d, kStop, [](NormalMask& m) {
         m.SetFlag('l', MustSet);
         m.SetFlag('s', MustClear);
       });
     },
     HeaderLook::Names, false},
    {"a flag that must be set",
     [](ScanDir* d) { AddNormal(d, kStop, [](NormalMask& m) { m.SetFlag('p', MustSet); }); },
     HeaderLook::None, false},
    {"not direct (only the FLAGS line says it)",
     [](ScanDir* d) { AddNormal(d, kStop, [](NormalMask& m) { m.SetFlag('d', MustClear); }); },
     HeaderLook::None, false},
    {"not empty",
     [](ScanDir* d) { AddNormal(d, kStop, [](NormalMask& m) { m.SetFlag('e', MustClear); }); },
     HeaderLook::None, false},
    {"empty body and name",
     [](ScanDir* d) {
       AddNormal(d, kStop, [](NormalMask& m) {
         m.ToName = "Ann";
         m.SetFlag('e', MustSet);
       });
     },
     HeaderLook::Names, false},
    {"loop count alone",
     [](ScanDir* d) { AddNormal(d, kStop, [](NormalMask& m) { m.SetLoopCount(1, MustSet); }); },
     HeaderLook::None, false},
    {"loop count and subject",
     [](ScanDir* d) {
       AddNormal(d, kStop, [](NormalMask& m) {
         m.Subject = "~alpha";
         m.SetLoopCount(1, MustClear);
       });
     },
     HeaderLook::Names, false},
    {"kludge mask",
     [](ScanDir* d) {
       AddKludge(d, kStop,
                 "\x01"
                 "FLAGS",
                 "*");
     },
     HeaderLook::None, false},
    {"name and kludge mask",
     [](ScanDir* d) {
       AddNormal(d, kStop, [](NormalMask& m) { m.FromName = "john smith"; });
       AddKludge(d, kAnd, "\x01MSGID:", "*");
     },
     HeaderLook::Names, false},
    {"kludge mask and name",
     [](ScanDir* d) {
       AddKludge(d, kStop, "SEEN-BY:", "!*");
       AddNormal(d, kAnd, [](NormalMask& m) { m.FromName = "Ivan*"; });
     },
     HeaderLook::Names, false},
    {"body mask", [](ScanDir* d) { AddBody(d, kStop, "~alpha"); }, HeaderLook::None, false},
    {"subject and body mask",
     [](ScanDir* d) {
       AddNormal(d, kStop, [](NormalMask& m) { m.Subject = "*alpha"; });
       AddBody(d, kAnd, "!~second");
     },
     HeaderLook::Names, false},
    {"two groups, both named",
     [](ScanDir* d) {
       AddNormal(d, kStop, [](NormalMask& m) { m.FromName = "Ivan*"; });
       AddNormal(d, kStop, [](NormalMask& m) { m.ToName = "ANN"; });
     },
     HeaderLook::Names, true},
    {"two groups, one of any message",
     [](ScanDir* d) {
       AddNormal(d, kStop, [](NormalMask& m) { m.FromName = "Ivan*"; });
       AddNormal(d, kStop, [](NormalMask& m) { m.FromAddr = FtnAddr::FromText("2:*"); });
     },
     HeaderLook::None, false},
    {"continue group, then another list",
     [](ScanDir* d) {
       AddNormal(d, kContinue, [](NormalMask& m) { m.Subject = "alpha"; });
       CloseList(d);
       AddNormal(d, kStop, [](NormalMask& m) {
         m.FromName = kIvanLower;
         m.SetFlag('g', MustClear);
       });
     },
     HeaderLook::NamesAndDate, true},
    {"a second list of any message",
     [](ScanDir* d) {
       AddNormal(d, kStop, [](NormalMask& m) { m.Subject = "alpha"; });
       CloseList(d);
       AddBody(d, kStop, "*");
     },
     HeaderLook::None, false},
};

// Fixture that writes the same five messages into a Squish area ("$" prefix), a JAM area ("@"
// prefix) and a *.MSG directory. areas_ holds their names in that order, and the scan test depends
// on index 2 being the *.MSG directory.
class HeaderLookTest : public RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    // The look is taken only where no debug line shows every message.
    capture_.emplace(2, LogPath());
    // Level 2 stays below level 5, at which HeaderLookFor returns None, as
    // NoLookWhereEveryMessageIsShownWhole checks.
    Cfg.LogLevel = 2;
    Cfg.CreateMissingBase = true;
    std::string error;
    // Charsets are set up before any area is written or any mask compares text; on failure SetUp
    // stops and reports error.
    ASSERT_TRUE(platform::InitCharsets(&error)) << error;
    for (const std::string& name : {"$" + (tmp_ / "squish"), "@" + (tmp_ / "jam"), BaseDir("msg")}) {
      areas_.push_back(name);
      std::unique_ptr<MsgBase> base = CreateMsgBase(name);
      // Set, Open and WriteNewMsg each report success here as true or 1; LastProblem names the
      // cause of a failed write.
      ASSERT_TRUE(base->Set(name, ForWrite));
      ASSERT_EQ(base->Open(), 1);
      for (cMSG m : Messages()) ASSERT_EQ(base->WriteNewMsg(m), 1) << base->LastProblem();
      base->Close();
    }
  }

  // Names, subjects, dates, flags, control and tail lines that the masks
  // of the table tell apart.
  static std::vector<cMSG> Messages() {
    // Five messages: a plain "alpha" netmail; an old one (40 days, Snt, SEEN-BY and Via lines
    // naming 2:5020/99, the tests' LoopStr); one with empty subject and body, lower-case names,
    // FLAGS and MSGID lines; one with a 72-byte subject, a 35-byte OEM from name and Att; and one
    // with date 0 to "Johann".
    std::vector<cMSG> out;
    out.push_back(Netmail("alpha", "first line\r"));
    cMSG old = Netmail("Re: alpha", "second line\r * Origin: a node (2:5020/99)\r");
    old.SetFromName("Ivan Petrov");
    old.SetToName("Sysop");
    // 40 days is more than the MaxAge of 30 the tests set, so the 'g' letter holds for this
    // message.
    old.date = kNow - 40 * 86400;
    old.attr |= cMSG::Snt;
    old.vias.Add("SEEN-BY: 5020/1 99");
    old.vias.Add("\x01Via 2:5020/99 @20240515.100000 Other");
    out.push_back(old);
    cMSG lower = Netmail("", "");
    lower.SetFromName("john smith");
    lower.SetToName("ANN");
    lower.attr = cMSG::Loc;  // private only by its FLAGS line
    lower.kludges.Add(
        "\x01"
        "FLAGS DIR PVT");
    lower.kludges.Add("\x01MSGID: 2:5020/1 12345678");
    out.push_back(lower);
    cMSG oem = Netmail(std::string(72, 's'), "alpha in the body\r");
    oem.SetFromName(kIvanLower + " " + std::string(30, 'x'));
    // 29 days is under the MaxAge of 30, so this message is not old even though its age is close
    // to the limit.
    oem.date = kNow - 29 * 86400;
    oem.attr |= cMSG::Att;
    out.push_back(oem);
    cMSG dated = Netmail("alpha", "body\r");
    dated.SetToName("Johann");
    // A date of 0 means no date, which the age test in mask_test treats as not old.
    dated.date = 0;
    dated.attr |= cMSG::Snt | cMSG::KS;
    out.push_back(dated);
    return out;
  }

  std::vector<std::string> areas_;
};

// For each row and area: build the block with MaxAge 30 and LoopStr 2:5020/99, check the look,
// then walk every message. Whenever the look is not None, the message's header is read as well as
// the whole message. A message is taken when any DoList gives other than NoMatch. The rule checked
// is that a header ruled out by MayBeTaken is never taken; for exact rows, the two verdicts must
// also agree.
TEST_F(HeaderLookTest, ALookThatRulesAMessageOutMeansNoDoListTakesIt) {
  for (const MaskRow& row : kRows) {
    SCOPED_TRACE(row.what);
    for (const std::string& area : areas_) {
      SCOPED_TRACE(area);
      std::string error;
      std::unique_ptr<ScanDir> dir = MakeBaseScanDir(area, &error);
      ASSERT_TRUE(dir) << error;
      dir->MaxAge = 30;
      dir->LoopStr = "2:5020/99";
      row.masks(dir.get());
      const HeaderLook look = HeaderLookFor(*dir);
      EXPECT_EQ(look, row.look);
      MsgBase& base = *dir->Base;
      ASSERT_EQ(base.Open(), 1);
      ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
      int messages = 0, looked = 0, taken = 0;
      do {
        ++messages;
        cMSG head, whole;
        // clean is false when the look is None or ReadHeader fails; such a message still counts
        // toward taken but is not compared. The date is read only for NamesAndDate.
        const bool clean =
            look != HeaderLook::None && base.ReadHeader(head, look == HeaderLook::NamesAndDate);
        // The whole read follows the header read at the same walk position, so both reads see the
        // same message.
        ASSERT_EQ(base.ReadMsg(whole), ReadResult::Read);
        bool matched = false;
        for (const DoList& list : dir->DoLists)
          matched = matched || EvalMasks(list, whole) != MasksResult::NoMatch;
        taken += matched;
        // continue in a do-while jumps to the condition, so Next still advances the walk.
        if (!clean) continue;
        ++looked;
        const bool may = MayBeTaken(*dir, head);
        SCOPED_TRACE("message " + std::to_string(messages) + " \"" + whole.Subject() + "\"");
        if (!may) {
          EXPECT_FALSE(matched) << "ruled out by its header, taken whole";
        }
        if (row.exact) {
          EXPECT_EQ(may, matched);
        }
      } while (base.Next() == WalkResult::AtMessage);
      base.Close();
      // Every area holds the five messages of Messages().
      EXPECT_EQ(messages, 5);
      // JAM learns the size of its headers' file at the first whole read.
      if (look != HeaderLook::None) {
        EXPECT_GE(looked, 4);
      }
      // The default mask has every field "*", so all five messages must be taken in every area.
      if (std::string(row.what) == "everything any") {
        EXPECT_EQ(taken, 5);
      }
    }
  }
}

// HeaderLookFor gives None under each of three conditions: LogLevel 5, a log capture at level 5,
// and dry-run mode. Each condition is undone before the next one is set, so only one holds at each
// check; the first check shows Names under the fixture's level 2.
TEST_F(HeaderLookTest, NoLookWhereEveryMessageIsShownWhole) {
  std::string error;
  std::unique_ptr<ScanDir> dir = MakeBaseScanDir(areas_[0], &error);
  ASSERT_TRUE(dir) << error;
  AddNormal(dir.get(), kStop, [](NormalMask& m) { m.FromName = "John Smith"; });
  EXPECT_EQ(HeaderLookFor(*dir), HeaderLook::Names);
  Cfg.LogLevel = 5;  // the dump of every message
  EXPECT_EQ(HeaderLookFor(*dir), HeaderLook::None);
  Cfg.LogLevel = 2;
  capture_.emplace(5, LogPath());  // the debug lines of every read
  EXPECT_EQ(HeaderLookFor(*dir), HeaderLook::None);
  capture_.emplace(2, LogPath());
  SetRunMode(RunMode::DryRun);  // the trace of every message
  EXPECT_EQ(HeaderLookFor(*dir), HeaderLook::None);
}

// The scan itself: with the look and without it (the dump of level 5
// reads every message whole) the same messages are taken, copied and
// deleted, and all are counted as scanned.
TEST_F(HeaderLookTest, AScanTakesTheSameMessagesWithTheLookAndWithout) {
  // Six rows spanning names, the age flag, other flags, kludge and body masks, and two DoLists.
  // The assert below fails if a name no longer matches a row's what.
  std::vector<const MaskRow*> rows;
  for (const MaskRow& row : kRows)
    for (const char* name : {"from name", "old", "local, not sent", "name and kludge mask",
                             "subject and body mask", "continue group, then another list"})
      if (std::string(row.what) == name) rows.push_back(&row);
  ASSERT_EQ(rows.size(), 6u);
  int round = 0;
  for (const MaskRow* row : rows) {
    SCOPED_TRACE(row->what);
    ++round;
    // Index 0 holds results with the look (LogLevel 2); index 1 holds results without it (LogLevel
    // 5).
    std::vector<std::string> copied[2], left[2];
    for (int whole = 0; whole < 2; ++whole) {
      // Counts are reset for each pass, so scanned counts only that pass: 3 areas times 5 messages
      // gives 15.
      ResetRunState();
      SetRulesNow(kNow);
      Cfg.StateDir = tmp_.path();
      Cfg.CreateMissingBase = true;
      Cfg.LogLevel = whole ? 5 : 2;
      for (std::size_t a = 0; a < areas_.size(); ++a) {
        const std::string& area = areas_[a];
        // Each round and pass scans its own fresh copy, so deletes in one pass never reach
        // another. The Squish and JAM names extend the prefixed area path, while the *.MSG copy
        // gets its own directory.
        std::string name = area + "." + std::to_string(round) + "-" + std::to_string(whole);
        if (a == 2) name = BaseDir("msg." + std::to_string(round) + "-" + std::to_string(whole));
        // A fresh copy of the area's messages.
        {
          std::unique_ptr<MsgBase> from = CreateMsgBase(area);
          std::unique_ptr<MsgBase> to = CreateMsgBase(name);
          ASSERT_TRUE(from->Set(area, ForScan) && to->Set(name, ForWrite));
          ASSERT_EQ(from->Open(), 1);
          ASSERT_EQ(to->Open(), 1);
          ASSERT_EQ(from->Rewind(), WalkResult::AtMessage);
          do {
            cMSG m;
            ASSERT_EQ(from->ReadMsg(m), ReadResult::Read);
            ASSERT_EQ(to->WriteNewMsg(m), 1);
          } while (from->Next() == WalkResult::AtMessage);
          from->Close();
          to->Close();
        }
        const std::string out = BaseDir("out" + std::to_string(round) + "-" +
                                        std::to_string(whole) + "-" + std::to_string(a));
        ScanDir* dir = AddBlock(name);
        dir->MaxAge = 30;
        dir->LoopStr = "2:5020/99";
        // MaxAge and LoopStr are set before the row's masks are added.
        row->masks(dir);
        // The last list's actions: a copy, then the delete.
        AddCopy(dir, out);
        AddDelete(dir);
        EXPECT_EQ(HeaderLookFor(*dir), whole ? HeaderLook::None : row->look);
        ASSERT_EQ(ScanBase(*dir), 1);
        for (const cMSG& m : ReadBase(out)) copied[whole].push_back(m.Subject());
        std::unique_ptr<MsgBase> after = CreateMsgBase(name);
        ASSERT_TRUE(after->Set(name, ForScan));
        ASSERT_EQ(after->Open(), 1);
        // All messages may have been deleted, in which case Rewind does not reach a message and
        // nothing is left.
        if (after->Rewind() == WalkResult::AtMessage) {
          do {
            cMSG m;
            if (after->ReadMsg(m) == ReadResult::Read) left[whole].push_back(m.Subject());
          } while (after->Next() == WalkResult::AtMessage);
        }
        after->Close();
      }
      EXPECT_EQ(Counts.scanned, 15u);
      EXPECT_EQ(Counts.errors, 0u);
    }
    EXPECT_EQ(copied[0], copied[1]);
    EXPECT_EQ(left[0], left[1]);
    // Each of the 15 messages was either copied (and then deleted) or left in place, never both
    // and never lost.
    EXPECT_EQ(copied[0].size() + left[0].size(), 15u);
  }
}

}  // namespace
