// The message actions on real *.MSG bases: what ends up where, with which
// header and text, and the log lines.
#include <sys/stat.h>

#include "rules_e2e_fixture.h"

namespace {

std::vector<std::string> NumberedLines(int first, int last) {
  std::vector<std::string> lines;
  for (int i = first; i <= last; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

// Only attr and body are set; the names, subject and node numbers checked below are the MsgSpec
// defaults, carried unchanged into the copy, which keeps the number 1 in the target base.
TEST_F(RulesE2eTest, MoveWritesTheCopyAndDeletesTheOriginal) {
  Dirs({"net", "moved"});
  const MsgSpec spec{.attr = kAttrPvt | kAttrLocal, .body = {"first", "second"}};
  WriteMsg(dir_ / "net", 1, spec);
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Move \"moved\"\n");
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(Names("net"), Files{});
  ASSERT_EQ(Names("moved"), Files{"1.msg"});
  StoredMsg m = Msg("moved", "1.msg");
  EXPECT_EQ(m.from_name, "Ivan Petrov");
  EXPECT_EQ(m.to_name, "Sysop");
  EXPECT_EQ(m.subject, "hello");
  EXPECT_EQ(m.orig_node, 10);
  EXPECT_EQ(m.dest_node, 1);
  EXPECT_EQ(m.attr, kAttrPvt | kAttrLocal);
  EXPECT_EQ(m.BodyLines(), (Files{"first", "second"}));
  EXPECT_TRUE(Logged("Move msg net/1.msg to moved/"));
}

// Nothing is lost when a write fails: Move keeps the original when the
// copy cannot be written, Split when a part cannot be written; the run stops.
TEST_F(RulesE2eTest, MoveThatCannotWriteKeepsTheOriginal) {
  Dirs({"net", "moved"});
  WriteMsg(dir_ / "net", 1, MsgSpec{});
  WriteMsg(dir_ / "net", 2, MsgSpec{});
  // The scanned base stays writable for the unprivileged run while the target is read-only, so
  // only the copy fails.
  ASSERT_EQ(chmod((dir_ / "net").c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir_ / "moved").c_str(), 0555), 0);
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Move \"moved\"\n");
  RunResult r;
  if (!RunUnprivileged(&r)) GTEST_SKIP() << "running as root needs setpriv";
  // The failed write ends the run with status 1 before message 2 is taken, so 2.msg is neither
  // moved nor logged.
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Logged("Error writing message net/1.msg to moved/"));
  EXPECT_EQ(Names("net"), (Files{"1.msg", "2.msg"}));
  EXPECT_EQ(Names("moved"), Files{});
  EXPECT_FALSE(Logged("Move msg net/2.msg to moved/"));
}

TEST_F(RulesE2eTest, SplitThatCannotWriteKeepsTheOriginal) {
  Dirs({"net"});
  const MsgSpec spec{.body = NumberedLines(1, 30)};
  WriteMsg(dir_ / "net", 1, spec);
  const std::string before = ReadFile(dir_ / "net/1.msg");
  // A read-only base: no part can be created next to the original, which must stay byte for byte
  // as it was.
  ASSERT_EQ(chmod((dir_ / "net").c_str(), 0555), 0);
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Split 10\n");
  RunResult r;
  if (!RunUnprivileged(&r)) GTEST_SKIP() << "running as root needs setpriv";
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Logged("   Error writing splitted message."));
  EXPECT_EQ(Names("net"), Files{"1.msg"});
  EXPECT_EQ(ReadFile(dir_ / "net/1.msg"), before);
}

// Every header field "*" keeps its value and "+k" adds KillSent alone; the File attribute and the
// subject naming the file stay as they were.
TEST_F(RulesE2eTest, RewriteWithStarFieldsAndKillSentSetsOnlyThatBit) {
  Dirs({"net"});
  const MsgSpec spec{.subject = "report.txt", .attr = kAttrPvt | kAttrLocal | kAttrFile};
  WriteMsg(dir_ / "net", 1, spec);
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Rewrite * * * * * +k\n");
  ASSERT_EQ(Run().status, 0);
  ASSERT_EQ(Names("net"), Files{"1.msg"});
  StoredMsg m = Msg("net", "1.msg");
  EXPECT_EQ(m.attr, kAttrPvt | kAttrLocal | kAttrFile | kAttrKillSent);
  EXPECT_EQ(m.from_name, "Ivan Petrov");
  EXPECT_EQ(m.to_name, "Sysop");
  EXPECT_EQ(m.subject, "report.txt");
  EXPECT_EQ(m.orig_net, 5020);
  EXPECT_EQ(m.orig_node, 10);
  EXPECT_EQ(m.dest_node, 1);
  EXPECT_EQ(m.BodyLines(), Files{"Hello, Sysop."});
  EXPECT_TRUE(Logged("Rewrite msg net/1.msg"));
}

// "%" as the to name keeps the original's addressee, and @Subject expands to the old subject. The
// flags "-pc+h" clear Pvt and Crash and set Hold, so Pvt and Crash give plain Hold.
TEST_F(RulesE2eTest, RewriteSetsAndClearsGivenLettersAndTexts) {
  Dirs({"net"});
  const MsgSpec spec{.attr = kAttrPvt | kAttrCrash};
  WriteMsg(dir_ / "net", 1, spec);
  Config(
      "ScanDir: \"net\"\nMask: * * * * * *\n"
      "Action: Rewrite \"Robot\" * % * \"Re: @Subject\" -pc+h\n");
  ASSERT_EQ(Run().status, 0);
  StoredMsg m = Msg("net", "1.msg");
  EXPECT_EQ(m.attr, kAttrHold);
  EXPECT_EQ(m.from_name, "Robot");
  EXPECT_EQ(m.to_name, "Sysop");
  EXPECT_EQ(m.subject, "Re: hello");
}

// "%" takes the original's addressee and "$" its sender, so the new message goes from Sysop at
// 2:5020/1 back to Ivan Petrov at 2:5020/10; "*" keeps the subject. The original stays in its
// base.
TEST_F(RulesE2eTest, NewMsgGoesBackFromTheAddresseeToTheSender) {
  Dirs({"net", "replies"});
  WriteFile(dir_ / "reply.tpl", "Your message was received.\n");
  WriteMsg(dir_ / "net", 1, MsgSpec{});
  Config(
      "ScanDir: \"net\"\nMask: * * * * * *\n"
      "Action: NewMsg \"reply.tpl\" \"replies\" % % $ $ * *\n");
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(Names("net"), Files{"1.msg"});
  ASSERT_EQ(Names("replies"), Files{"1.msg"});
  StoredMsg m = Msg("replies", "1.msg");
  EXPECT_EQ(m.from_name, "Sysop");
  EXPECT_EQ(m.to_name, "Ivan Petrov");
  EXPECT_EQ(m.orig_net, 5020);
  EXPECT_EQ(m.orig_node, 1);
  EXPECT_EQ(m.dest_net, 5020);
  EXPECT_EQ(m.dest_node, 10);
  EXPECT_EQ(m.subject, "hello");
  EXPECT_TRUE(HasLine(m.BodyLines(), "Your message was received."));
  EXPECT_TRUE(Logged("Create new msg in replies/"));
}

TEST_F(RulesE2eTest, SplitWritesPartsWithSplittedLinesThenDeletesTheOriginal) {
  Dirs({"net"});
  // 250 lines split at 100 give parts of 100, 100 and 50 lines, written as 2.msg to 4.msg after
  // the original 1.msg, which is then deleted.
  const MsgSpec spec{.body = NumberedLines(1, 250)};
  WriteMsg(dir_ / "net", 1, spec);
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Split 100\n");
  ASSERT_EQ(Run().status, 0);
  ASSERT_EQ(Names("net"), (Files{"2.msg", "3.msg", "4.msg"}));
  const int ranges[3][2] = {{1, 100}, {101, 200}, {201, 250}};
  for (int part = 1; part <= 3; ++part) {
    // Part p lands in file p+1, since 1.msg was the original's number.
    StoredMsg m = Msg("net", std::to_string(part + 1) + ".msg");
    EXPECT_EQ(m.subject, "hello");
    EXPECT_EQ(m.from_name, "Ivan Petrov");
    EXPECT_TRUE(
        HasLine(m.ControlLines(), "SPLITTED: By Velkor. Part " + std::to_string(part) + " of 3"))
        << part;
    EXPECT_EQ(m.BodyLines(), NumberedLines(ranges[part - 1][0], ranges[part - 1][1])) << part;
  }
  EXPECT_TRUE(Logged("Split message net/1.msg"));
  EXPECT_TRUE(Logged("   Message splitted to 3 Parts"));
}

// A body of exactly the limit is not split: the file is untouched and no split is logged.
TEST_F(RulesE2eTest, SplitOfExactlyLinesLinesDoesNothing) {
  Dirs({"net"});
  const MsgSpec spec{.body = NumberedLines(1, 100)};
  WriteMsg(dir_ / "net", 1, spec);
  const std::string before = ReadFile(dir_ / "net/1.msg");
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Split 100\n");
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(Names("net"), Files{"1.msg"});
  EXPECT_EQ(ReadFile(dir_ / "net/1.msg"), before);
  EXPECT_FALSE(Logged("Split message net/1.msg"));
}

TEST_F(RulesE2eTest, AddNoteToAMessageWithoutBody) {
  Dirs({"net", "full"});
  WriteFile(dir_ / "note.tpl", "Note from the sysop.\n");
  // A message with a header and no body at all, which the "+e" mask of the first block takes.
  const MsgSpec spec{.header_only = true};
  WriteMsg(dir_ / "net", 1, spec);
  // The second block sees that the message is no longer empty.
  Config(
      "ScanDir: \"net\"\nMask: * * * * * +e\nAction: AddNote \"note.tpl\"\n"
      "ScanDir: \"net\"\nMask: * * * * * -e\nAction: Copy \"full\"\n");
  ASSERT_EQ(Run().status, 0);
  StoredMsg m = Msg("net", "1.msg");
  EXPECT_EQ(m.BodyLines(), Files{"Note from the sysop."});
  EXPECT_EQ(Names("full"), Files{"1.msg"});
  EXPECT_TRUE(Logged("Add note note.tpl to msg net/1.msg"));
}

TEST_F(RulesE2eTest, AddNoteGoesBeforeTheBody) {
  Dirs({"net"});
  WriteFile(dir_ / "note.tpl", "Forwarded to @ToName.\n");
  WriteMsg(dir_ / "net", 1, MsgSpec{});
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: AddNote \"note.tpl\"\n");
  ASSERT_EQ(Run().status, 0);
  // The template is expanded for the message (@ToName gives Sysop) and goes first, above the
  // default body "Hello, Sysop.".
  EXPECT_EQ(Msg("net", "1.msg").BodyLines(), (Files{"Forwarded to Sysop.", "Hello, Sysop."}));
}

TEST_F(RulesE2eTest, RecodeThroughACharMap) {
  Dirs({"net"});
  // The map takes hex and decimal pairs alike and skips lines starting with "#"; the third entry
  // is written in decimal.
  WriteFile(dir_ / "koi.chr", "# test map\n0x80 0x41\n0x81 0x42\n130 67\n");
  const MsgSpec spec{.from_name = "\x81ob",
                     .subject = "\x80\x81\x82 subject",
                     .body = {"\x80\x81\x82 body", "plain"},
                     .kludges = {"NOTE \x80 stays"}};
  WriteMsg(dir_ / "net", 1, spec);
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Recode \"koi.chr\"\n");
  ASSERT_EQ(Run().status, 0);
  StoredMsg m = Msg("net", "1.msg");
  EXPECT_EQ(m.subject, "ABC subject");
  EXPECT_EQ(m.from_name, "Bob");
  EXPECT_EQ(m.BodyLines(), (Files{"ABC body", "plain"}));
  // Control lines are not recoded: the mapped byte stays in the kludge.
  EXPECT_TRUE(HasLine(m.ControlLines(), "NOTE \x80 stays"));
  EXPECT_TRUE(Logged("Recode msg net/1.msg"));
}

// The parameter is true when the config starts with NoLogIgnore.
class IgnoreTest : public RulesE2eTest, public ::testing::WithParamInterface<bool> {};

// Ignore ends the work on the message, so the later DoList of the same block never copies it; only
// the log line depends on NoLogIgnore.
TEST_P(IgnoreTest, StopsLaterDoListsAndLogsUnlessNoLogIgnore) {
  const bool quiet = GetParam();
  Dirs({"net", "cp"});
  WriteMsg(dir_ / "net", 1, MsgSpec{});
  Config(std::string(quiet ? "NoLogIgnore\n" : "") +
         "ScanDir: \"net\"\nMask: * * * * * *\nAction: Ignore\n"
         "Mask: * * * * * *\nAction: Copy \"cp\"\n");
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(Names("cp"), Files{});
  EXPECT_EQ(Names("net"), Files{"1.msg"});
  EXPECT_EQ(Logged("Ignore msg net/1.msg"), !quiet);
}

// Runs the test with false and with true.
INSTANTIATE_TEST_SUITE_P(LogIgnore, IgnoreTest, ::testing::Bool());

TEST_F(RulesE2eTest, DisplayShowsTheExpandedTextOnScreenAndInTheLog) {
  Dirs({"net"});
  WriteMsg(dir_ / "net", 1, MsgSpec{});
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Display \"Mail for @ToName: @Subject\"\n");
  RunResult r = Run();
  ASSERT_EQ(r.status, 0);
  // The expanded text goes to standard output with its line end, and also to the log.
  EXPECT_NE(r.out.find("Mail for Sysop: hello\n"), std::string::npos) << r.out;
  EXPECT_TRUE(Logged("Mail for Sysop: hello"));
}

// Both messages match, so each action runs twice: WriteFile leaves only the second message's text,
// AppendToFile and the Call into called.txt keep both in order.
TEST_F(RulesE2eTest, FileActions) {
  Dirs({"net"});
  WriteFile(dir_ / "line.tpl", "@Subject from @FromName\n");
  WriteFile(dir_ / "old.txt", "to be deleted\n");
  WriteMsg(dir_ / "net", 1, {.subject = "one"});
  WriteMsg(dir_ / "net", 2, {.subject = "two"});
  Config(
      "ScanDir: \"net\"\nMask: * * * * * *\n"
      "Action: Flag \"flags/new.flg\"\n"
      "Action: WriteFile \"line.tpl\" \"last.txt\"\n"
      "Action: AppendToFile \"line.tpl\" \"all.txt\"\n"
      "Action: DelFile \"old.txt\"\n"
      "Action: DelFile \"never-there.txt\"\n"
      "Action: Call \"exit 3\"\n"
      "Action: Call \"line.tpl\" \"call.txt\" \"cat call.txt >> called.txt\"\n");
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  // Flag creates the missing directory "flags"; its log line comes twice although the file is
  // there on the second message.
  EXPECT_TRUE(Exists(dir_ / "flags/new.flg"));
  EXPECT_EQ(ReadFile(dir_ / "last.txt"), "two from Ivan Petrov\n");
  EXPECT_EQ(ReadFile(dir_ / "all.txt"), "one from Ivan Petrov\ntwo from Ivan Petrov\n");
  EXPECT_FALSE(Exists(dir_ / "old.txt"));
  EXPECT_EQ(ReadFile(dir_ / "called.txt"), "one from Ivan Petrov\ntwo from Ivan Petrov\n");
  // Call with a template writes the expanded text to call.txt, runs the command, and removes
  // call.txt afterwards.
  EXPECT_FALSE(Exists(dir_ / "call.txt"));
  EXPECT_EQ(CountLogged("Create file flags/new.flg"), 2);
  // Deleting a file that is not there is still logged and does not fail the run.
  EXPECT_EQ(CountLogged("Delete file never-there.txt"), 2);
  EXPECT_EQ(CountLogged("Execute programm exit 3"), 2);
  // A program that fails does not stop the run.
  EXPECT_EQ(CountLogged("Done execution. Error code == 3"), 2);
  EXPECT_EQ(Names("net"), (Files{"1.msg", "2.msg"}));
}

// Each attach mask takes one message: a.txt is copied and its path stripped from the subject,
// b.txt moved with the subject following it, c.txt deleted.
TEST_F(RulesE2eTest, AttachActions) {
  Dirs({"net", "files", "copies", "moved"});
  WriteFile(dir_ / "files/a.txt", "attached a\n");
  WriteFile(dir_ / "files/b.txt", "attached b\n");
  WriteFile(dir_ / "files/c.txt", "attached c\n");
  // Written on this node: its attach paths may name any directory.
  MsgSpec spec{.subject = "files/a.txt", .attr = kAttrPvt | kAttrFile | kAttrLocal};
  WriteMsg(dir_ / "net", 1, spec);
  spec.subject = "files/b.txt";
  WriteMsg(dir_ / "net", 2, spec);
  spec.subject = "files/c.txt";
  WriteMsg(dir_ / "net", 3, spec);
  // Without Att: the attach actions leave it alone.
  WriteMsg(dir_ / "net", 4, {.subject = "files/c.txt"});
  Config(
      "ScanDir: \"net\"\n"
      "*Mask: * * * * \"*a.txt\" *\nAction: CopyAttach \"copies\"\nAction: ChangePath \"\"\n"
      "Mask: * * * * \"*b.txt\" *\nAction: MoveAttach \"moved\"\n"
      "Mask: * * * * \"*c.txt\" *\nAction: DeleteAttach\n");
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(dir_ / "copies/a.txt"), "attached a\n");
  EXPECT_TRUE(Exists(dir_ / "files/a.txt"));
  EXPECT_EQ(Msg("net", "1.msg").subject, "a.txt");
  EXPECT_EQ(ReadFile(dir_ / "moved/b.txt"), "attached b\n");
  EXPECT_FALSE(Exists(dir_ / "files/b.txt"));
  EXPECT_NE(Msg("net", "2.msg").subject.find("moved"), std::string::npos);
  EXPECT_FALSE(Exists(dir_ / "files/c.txt"));
  EXPECT_EQ(CountLogged("Delete files attached to net/3.msg"), 1);
  // Message 4 matches the c.txt mask but lacks the File attribute, so DeleteAttach logs nothing
  // for it.
  EXPECT_FALSE(Logged("Delete files attached to net/4.msg"));
  EXPECT_TRUE(Logged("Strip path to attached files in net/1.msg"));
}

}  // namespace
