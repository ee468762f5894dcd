/*
 * Tests of each message action run through a real scan. The fixture builds one block over a
 * temporary "in" base, Take adds a Stop mask, the test appends actions, then ScanBase runs and the
 * test checks the log lines and the *.MSG files left in each base. Factories such as
 * MakeBaseAction, MakeSplitAction and MakeNewMsgAction return null on bad parameters and put the
 * reason in an error string, which several tests check. BuildHeader and ActionKindText are tested
 * directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "message/control_lines.h"
#include "rules_fixture.h"

namespace {

// One block over the "in" base with one "Mask:" group taking every message
// (or those with the subject) and the actions added by the test.
class MessageActionTest : public RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    in_ = BaseDir("in");
    dir_ = AddBlock(in_);
  }
  // Stop join means a message taken here is hidden from any DoList added later in the same block.
  void Take(const std::string& subject = "*") { AddMask(dir_, MaskJoinCode::Stop, subject); }
  // The factory returns null on bad parameters; the EXPECT flags that, and AppendAction attaches
  // the action to the DoList opened by the last mask.
  Action* Add(std::unique_ptr<Action> action) {
    EXPECT_TRUE(action);
    return dir_->AppendAction(std::move(action));
  }
  // Writes the file under the temporary directory and returns its full path, as the template
  // factories take a path.
  std::string TemplateFile(const std::string& name, const std::string& text) {
    std::string path = tmp_ / name;
    WriteFile(path, text);
    return path;
  }

  std::string in_;
  ScanDir* dir_ = nullptr;
  std::string error_;
};

TEST_F(MessageActionTest, MoveWritesTheCopyThenDeletesTheOriginal) {
  std::string out = BaseDir("out");
  Store(in_, Netmail("alpha", "text\r"));
  Take();
  // ScanBase returns 1 here, for a scan whose actions all succeeded.
  Add(MakeBaseAction(ActionCode::Move, out, dir_, &error_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  // Message files are named by number, so the first stored message is 1.msg in the base directory,
  // whose name ends in "/".
  EXPECT_TRUE(Logged("Move msg " + in_ + "1.msg to " + out));
  EXPECT_TRUE(MsgFiles(in_).empty());
  std::vector<cMSG> moved = ReadBase(out);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].Subject(), "alpha");
  EXPECT_EQ(*moved[0].body, "text\r");
}

TEST_F(MessageActionTest, MoveThatCannotWriteKeepsTheMessageAndStops) {
  std::string out = BaseDir("out");
  Store(in_, Netmail("alpha"));
  Store(in_, Netmail("beta"));
  Take();
  Add(MakeBaseAction(ActionCode::Move, out, dir_, &error_));
  // Removing the target after the action has bound it makes the write fail at scan time.
  ASSERT_EQ(std::system(("rm -rf " + out).c_str()), 0);
  // A failed write makes ScanBase return 0 and stop, so beta is never reached and alpha is not
  // deleted: both files stay.
  EXPECT_EQ(ScanBase(*dir_), 0);
  EXPECT_TRUE(Logged("Error writing message " + in_ + "1.msg to " + out));
  EXPECT_EQ(MsgFiles(in_), (std::vector<std::string>{"1.msg", "2.msg"}));
}

// A target base that cannot be opened.
class ClosedBase : public MSGASMSG {
 public:
  // Returning 0 reports a failed open, so the Move fails before writing anything.
  int Open() override { return 0; }
};

TEST_F(MessageActionTest, MoveIntoABaseThatCannotBeOpened) {
  std::string out = BaseDir("out");
  Store(in_, Netmail("alpha"));
  Take();
  Action* move = Add(MakeBaseAction(ActionCode::Move, out, dir_, &error_));
  // Replaces the target the factory opened; the new base needs its directory through Set before
  // the scan, as the next line does.
  move->Target = std::make_unique<ClosedBase>();
  ASSERT_EQ(move->Target->Set(out, ForWrite), 1);
  EXPECT_EQ(ScanBase(*dir_), 0);
  EXPECT_TRUE(Logged("Error opening base '" + out + "'"));
  EXPECT_EQ(MsgFiles(in_), (std::vector<std::string>{"1.msg"}));
}

TEST_F(MessageActionTest, CopyThenDelete) {
  std::string out = BaseDir("out");
  Store(in_, Netmail("alpha"));
  Take();
  Add(MakeBaseAction(ActionCode::Copy, out, dir_, &error_));
  // Delete runs after Copy on the same message, so the copy is made while the original is still
  // there.
  Add(MakePlainAction(ActionCode::Delete, dir_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_TRUE(Logged("Copy msg " + in_ + "1.msg to " + out));
  EXPECT_TRUE(Logged("Delete msg " + in_ + "1.msg"));
  EXPECT_TRUE(MsgFiles(in_).empty());
  ASSERT_EQ(ReadBase(out).size(), 1u);
}

TEST_F(MessageActionTest, CopyAddsOurViaWhenSetViaAlways) {
  std::string out = BaseDir("out");
  Store(in_, Netmail("alpha"));
  Take();
  Add(MakeBaseAction(ActionCode::Copy, out, dir_, &error_));
  // The setting is changed after the action is built and still takes effect, so it is read when
  // the copy is written.
  Cfg.SetViaAlways = true;
  EXPECT_EQ(ScanBase(*dir_), 1);
  std::vector<cMSG> copied = ReadBase(out);
  ASSERT_EQ(copied.size(), 1u);
  // The copy carries exactly one Via line of the program.
  EXPECT_EQ(copied[0].CountLoops("Velkor"), 1);
  EXPECT_EQ(ReadBase(in_)[0].CountLoops("Velkor"), 0);  // the source is untouched
}

TEST_F(MessageActionTest, RewriteWithStarFieldsSetsOnlyKillSent) {
  cMSG original = Netmail("alpha", "body\r");
  original.attr |= cMSG::Hld;
  original.fromAddr = FtnAddr::FromText("2:5020/1.3");
  Store(in_, original);
  Take();
  // A template whose fields are left as given keeps each field of the message; only the 'k' letter
  // is set.
  auto header = MakeHeaderTemplate(dir_);
  header->SetFlag('k', MustSet);
  Add(MakeRewriteAction(std::move(header), dir_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_TRUE(Logged("Rewrite msg " + in_ + "1.msg"));
  std::vector<cMSG> after = ReadBase(in_);
  ASSERT_EQ(after.size(), 1u);
  const cMSG& m = after[0];
  EXPECT_EQ(m.FromName(), "John Smith");
  EXPECT_EQ(m.ToName(), "Ann");
  EXPECT_EQ(m.Subject(), "alpha");
  EXPECT_EQ(m.fromAddr.Text(), "2:5020/1.3");
  EXPECT_EQ(m.toAddr.Text(), "2:5020/2");
  // NewMsgId is masked out so the check covers the stored attributes only: Hld from the original
  // survives and KS is added.
  EXPECT_EQ(m.attr & ~static_cast<std::uint32_t>(cMSG::NewMsgId),
            cMSG::Pvt | cMSG::Loc | cMSG::Hld | cMSG::KS);
  EXPECT_EQ(*m.body, "body\r");
}

TEST_F(MessageActionTest, RewriteWithNewFieldsAndClearedLetters) {
  Store(in_, Netmail("alpha"));
  Take();
  auto header = MakeHeaderTemplate(dir_);
  header->ToName = "Sysop";
  header->ToAddr = FtnAddr::FromText("2:5020/9");
  // "@Subject" expands to the message's current subject, giving "Re: alpha".
  header->Subject = "Re: @Subject";
  // Clearing 'p' drops the private bit, while the local bit, which the header does not name,
  // stays.
  header->SetFlag('p', MustClear);
  Add(MakeRewriteAction(std::move(header), dir_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  cMSG m = ReadBase(in_).at(0);
  EXPECT_EQ(m.ToName(), "Sysop");
  EXPECT_EQ(m.toAddr.Text(), "2:5020/9");
  EXPECT_EQ(m.Subject(), "Re: alpha");
  EXPECT_FALSE(m.Has(cMSG::Pvt));
  EXPECT_TRUE(m.Has(cMSG::Loc));
}

TEST_F(MessageActionTest, BuildHeaderForAnotherMessage) {
  std::string error;
  ASSERT_TRUE(SetMainAddress(FtnAddr::FromText("2:5020/100"), &error));
  cMSG source = Netmail("alpha");
  source.attr |= cMSG::KS;
  cMSG made;
  // No owning block is needed when the header only builds another message.
  NormalMask header(nullptr);
  // "@" takes the main address set above.
  header.FromAddr = FtnAddr::FromText("@");
  // "$" takes the source message's sender address, here 2:5020/1, so the new message goes back to
  // the sender.
  header.ToAddr = FtnAddr::FromText("$");
  header.FromName = "Robot";
  header.SetFlag('c', MustSet);
  BuildHeader(source, made, header);
  EXPECT_EQ(made.FromName(), "Robot");
  // The addressee name is not given by the header, so it is copied from the source.
  EXPECT_EQ(made.ToName(), "Ann");
  EXPECT_EQ(made.fromAddr.Text(), "2:5020/100");
  EXPECT_EQ(made.toAddr.Text(), "2:5020/1");
  // Bits the header does not give are cleared in another message.
  EXPECT_TRUE(made.Has(cMSG::Cra));
  EXPECT_FALSE(made.Has(cMSG::Pvt));
  EXPECT_FALSE(made.Has(cMSG::KS));
  // A new from address asks for a fresh MSGID.
  EXPECT_TRUE(made.Has(cMSG::NewMsgId));
}

TEST_F(MessageActionTest, NewMsgSwapsSenderAndAddressee) {
  std::string out = BaseDir("out");
  cMSG original = Netmail("alpha");
  original.fromAddr = FtnAddr::FromText("2:5020/1.3");
  Store(in_, original);
  Take();
  auto header = MakeHeaderTemplate(dir_);
  // "%" takes the source's addressee (Ann at 2:5020/2) and "$" its sender, so the new message
  // swaps the two.
  header->FromName = "%";
  header->FromAddr = FtnAddr::FromText("%");
  header->ToName = "$";
  header->ToAddr = FtnAddr::FromText("$");
  // Template newlines become "\r" line ends and "@Subject" expands, as the body check below shows.
  std::string tpl = TemplateFile("reply.tpl", "Got your message about @Subject\nBye\n");
  Add(MakeNewMsgAction(tpl, out, std::move(header), dir_, &error_));
  ASSERT_EQ(error_, "");
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_TRUE(Logged("Create new msg in " + out));
  std::vector<cMSG> made = ReadBase(out);
  ASSERT_EQ(made.size(), 1u);
  const cMSG& m = made[0];
  EXPECT_EQ(m.FromName(), "Ann");
  EXPECT_EQ(m.fromAddr.Text(), "2:5020/2");
  EXPECT_EQ(m.ToName(), "John Smith");
  EXPECT_EQ(m.toAddr.Text(), "2:5020/1.3");
  EXPECT_EQ(m.Subject(), "alpha");
  EXPECT_EQ(*m.body, "Got your message about alpha\rBye\r");
  // The new message is dated by the fixture's fixed clock, not by the original.
  EXPECT_EQ(m.date, kNow);
  EXPECT_EQ(ReadBase(in_).size(), 1u);  // the original stays
}

TEST_F(MessageActionTest, NewMsgChecks) {
  std::string out = BaseDir("out");
  // A missing template is rejected when the action is made: null is returned and the reason is put
  // in error_.
  EXPECT_FALSE(MakeNewMsgAction(tmp_ / "none.tpl", out, MakeHeaderTemplate(dir_), dir_, &error_));
  EXPECT_EQ(error_, "Template file is not accesible.");
  std::string tpl = TemplateFile("t.tpl", "x\n");
  EXPECT_FALSE(
      MakeNewMsgAction(tpl, tmp_ / "no/such/base", MakeHeaderTemplate(dir_), dir_, &error_));
  // The second line says which directory and what to do about it.
  EXPECT_EQ(error_, "Invalid message base name.\ndirectory '" + (tmp_ / "no/such/base") +
                        "' does not exist: create it or add CreateMissingBase");
}

TEST_F(MessageActionTest, SplitIntoThreeParts) {
  std::string body;
  for (int i = 1; i <= 250; ++i) body += "Line " + std::to_string(i) + "\r";
  Store(in_, Netmail("long", body));
  // Only messages with the subject "long" are taken.
  Take("long");
  // At 100 lines per part, 250 lines give parts of 100, 100 and 50, so 3 parts.
  Add(MakeSplitAction(100, dir_, &error_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_TRUE(Logged("Split message " + in_ + "1.msg"));
  EXPECT_TRUE(Logged("   Message splitted to 3 Parts"));
  EXPECT_EQ(LogCount("Split message "), 1);  // the parts are short enough
  // The original file is removed once its parts are written.
  EXPECT_FALSE(Exists(in_ + "1.msg"));
  std::vector<cMSG> parts = ReadBase(in_);
  ASSERT_EQ(parts.size(), 3u);
  const int expected_lines[] = {100, 100, 50};
  std::string joined;
  for (int i = 0; i < 3; ++i) {
    const cMSG& part = parts[i];
    EXPECT_EQ(part.LineCount(), expected_lines[i]) << i;
    EXPECT_EQ(part.Subject(), "long");
    bool found = false;
    for (const Kludge& k : part.kludges) {
      // Kludge names carry the leading 0x01 byte; the value counts parts from 1.
      if (k.name && *k.name == "\x01SPLITTED:") {
        EXPECT_EQ(*k.value, "By Velkor. Part " + std::to_string(i + 1) + " of 3");
        found = true;
      }
    }
    EXPECT_TRUE(found) << i;
    joined += *part.body;
  }
  // Joining the part bodies in number order gives back the original body unchanged.
  EXPECT_EQ(joined, body);
}

// A message an earlier action moved away is not split, and later DoLists
// see it as they would without the Split.
TEST_F(MessageActionTest, SplitAfterAMoveLeavesTheMessageToLaterDoLists) {
  Store(in_, Netmail("moved", "short\r"));
  const std::string out = BaseDir("out");
  const std::string later = BaseDir("later");
  // Continue lets the message go on to the later Stop group after this group's actions.
  AddMask(dir_, MaskJoinCode::Continue, "moved");
  Add(MakeBaseAction(ActionCode::Move, out, dir_, &error_));
  // Split runs after Move has taken the message out of the base, so it must leave the message
  // alone.
  Add(MakeSplitAction(100, dir_, &error_));
  AddMask(dir_, MaskJoinCode::Stop, "moved");
  AddCopy(dir_, later);
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_TRUE(MsgFiles(in_).empty());
  EXPECT_EQ(MsgFiles(out).size(), 1u);
  EXPECT_EQ(MsgFiles(later).size(), 1u) << "the later DoList did not see the message";
}

TEST_F(MessageActionTest, SplitOfExactlyLinesDoesNothing) {
  std::string body;
  // With exactly Lines lines nothing is split: a split happens only above the limit.
  for (int i = 1; i <= 100; ++i) body += "Line\r";
  Store(in_, Netmail("long", body));
  Take();
  Add(MakeSplitAction(100, dir_, &error_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_EQ(LogCount("Split message"), 0);
  EXPECT_EQ(LogCount("splitted"), 0);
  EXPECT_EQ(MsgFiles(in_), (std::vector<std::string>{"1.msg"}));
}

TEST_F(MessageActionTest, SplitChecksItsLines) {
  // 0 and 65536 both fall outside the accepted range 1..65535, and 65535 itself is accepted.
  EXPECT_FALSE(MakeSplitAction(0, dir_, &error_));
  EXPECT_EQ(error_, "Parameter 'Lines' should be positive integer between 1 and 65535");
  EXPECT_FALSE(MakeSplitAction(65536, dir_, &error_));
  EXPECT_TRUE(MakeSplitAction(65535, dir_, &error_));
}

TEST_F(MessageActionTest, AddNoteOnAMessageWithoutBody) {
  // An empty body string makes Netmail skip SetBody, so the stored message has no body at all.
  Store(in_, Netmail("empty", ""));
  ASSERT_FALSE(ReadBase(in_).at(0).body.has_value());
  Take();
  std::string tpl = TemplateFile("note.tpl", "Note for @ToName\n");
  Add(MakeAddNoteAction(tpl, dir_, &error_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_TRUE(Logged("Add note " + tpl + " to msg " + in_ + "1.msg"));
  cMSG m = ReadBase(in_).at(0);
  ASSERT_TRUE(m.body.has_value());
  // The template's "\n" becomes "\r", and @ToName expands to the addressee.
  EXPECT_EQ(*m.body, "Note for Ann\r");
  // The Empty attribute is cleared once the note gives the message a body.
  EXPECT_FALSE(m.Has(cMSG::Empty));
}

TEST_F(MessageActionTest, AddNoteGoesBeforeTheBody) {
  Store(in_, Netmail("s", "old text\r"));
  Take();
  Add(MakeAddNoteAction(TemplateFile("note.tpl", "NOTE\n"), dir_, &error_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  // The note goes in front of the existing text.
  EXPECT_EQ(*ReadBase(in_).at(0).body, "NOTE\rold text\r");
  EXPECT_FALSE(MakeAddNoteAction(tmp_ / "missing.tpl", dir_, &error_));
  EXPECT_EQ(error_, "Template file is not accesible.");
}

TEST_F(MessageActionTest, RecodeThroughACharMap) {
  std::string map = tmp_ / "866to437.map";
  // The map takes hex, octal and decimal numbers and skips "#" comments, and a line such as "foo
  // 70" does not fail the load. 0x80 maps to 0x41, and octal 0201, which is 0x81, maps to 66.
  WriteFile(map, "# from to\n0x80 0x41\n0201 66 # octal\n99 0\nfoo 70\n");
  Store(in_, Netmail("\x80\x81\x63", "\x80x\x81\r"));
  Take();
  Add(MakeRecodeAction(map, dir_, &error_));
  ASSERT_EQ(error_, "");
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_TRUE(Logged("Recode msg " + in_ + "1.msg"));
  cMSG m = ReadBase(in_).at(0);
  EXPECT_EQ(m.Subject(), "ABc");  // 99 -> 0 is not a mapping
  EXPECT_EQ(*m.body, "AxB\r");
  EXPECT_EQ(m.CountLoops("Velkor"), 0);  // no Via for Recode
}

TEST_F(MessageActionTest, IgnoreLogsUnlessNoLogIgnore) {
  std::string later = BaseDir("later");
  Store(in_, Netmail("alpha"));
  Take();
  // Ignore takes the message without changing the base.
  Add(MakePlainAction(ActionCode::Ignore, dir_));
  // Second DoList: a Stop mask over every message plus a Copy. It stays empty because the first
  // group, also Stop, already took the message.
  AddMask(dir_, MaskJoinCode::Stop, "*");
  AddCopy(dir_, later);
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_TRUE(Logged("Ignore msg " + in_ + "1.msg"));
  EXPECT_TRUE(ReadBase(later).empty());

  // Second scan of the same base with Ignore logging off, so the count stays at the 1 line from
  // the first scan.
  Cfg.LogIgnore = false;
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_EQ(LogCount("Ignore msg"), 1);
  EXPECT_TRUE(ReadBase(later).empty());
  // Ignore left the message file in place through both scans.
  EXPECT_EQ(MsgFiles(in_), (std::vector<std::string>{"1.msg"}));
}

TEST_F(MessageActionTest, DisplayExpandsItsText) {
  Store(in_, Netmail("alpha"));
  Take();
  // "@ToName" and "@Subject" are expanded from the current message before the text is written to
  // the log.
  Add(MakeDisplayAction("Mail for @ToName: @Subject", dir_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_TRUE(Logged("Mail for Ann: alpha"));
}

// Every kind is named by its keyword in the LogLevel 5 dump.
TEST_F(MessageActionTest, ActionKindTexts) {
  const std::vector<std::pair<ActionCode, std::string>> cases = {
      {ActionCode::None, "Error!"},
      {ActionCode::Move, "Move"},
      {ActionCode::Copy, "Copy"},
      {ActionCode::Delete, "Delete"},
      {ActionCode::Rewrite, "Rewrite"},
      {ActionCode::NewMsg, "NewMsg"},
      {ActionCode::Ignore, "Ignore"},
      {ActionCode::Display, "Display"},
      {ActionCode::Route, "Route"},
      {ActionCode::Flag, "Flag"},
      {ActionCode::WriteFile, "WriteFile"},
      {ActionCode::Call, "Call"},
      {ActionCode::DeleteAttach, "DeleteAttach"},
      {ActionCode::ChangePath, "ChangePath"},
      {ActionCode::MoveAttach, "MoveAttach"},
      {ActionCode::Split, "Split"},
      {ActionCode::AppendToFile, "AppendToFile"},
      {ActionCode::AddNote, "AddNote"},
      {ActionCode::DelFile, "DelFile"},
      {ActionCode::Poll, "Poll"},
      {ActionCode::CopyAttach, "CopyAttach"},
      {ActionCode::Recode, "Recode"},
  };
  // One row per code from None through Recode, so a code added before Recode without a row fails
  // this check.
  ASSERT_EQ(cases.size(), static_cast<std::size_t>(ActionCode::Recode) + 1);
  for (const auto& [kind, text] : cases) {
    EXPECT_EQ(ActionKindText(kind), text) << static_cast<int>(kind);
  }
  // A value outside the enum gives "Unknown", unlike None, which gives "Error!".
  EXPECT_STREQ(ActionKindText(static_cast<ActionCode>(200)), "Unknown");
}

}  // namespace
