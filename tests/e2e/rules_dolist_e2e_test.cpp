// How the DoLists of a block take a message: "*Mask:" groups let later
// DoLists see it, "Mask:" groups stop it, "+" masks join a group; a failing
// action ends the run after the "stopped" line and the timestamp file.
#include <sys/stat.h>
#include <utime.h>

#include "rules_e2e_fixture.h"

namespace {

TEST_F(RulesE2eTest, ContinueGroupsGoOnAndStopGroupsStop) {
  Dirs({"net", "a", "b", "c"});
  const MsgSpec alpha{.subject = "alpha"};
  const MsgSpec beta{.subject = "beta"};
  WriteMsg(dir_ / "net", 1, alpha);
  WriteMsg(dir_ / "net", 2, beta);
  Config(
      "ScanDir: \"net\"\n"
      "*Mask: * * * * \"a*\" *\n"
      "Action: Copy \"a\"\n"
      "Mask: * * * * * *\n"
      "Action: Copy \"b\"\n"
      "Mask: * * * * * *\n"
      "Action: Copy \"c\"\n");
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  // alpha: the "*" group copies it to a and lets the next DoList copy it to
  // b, which stops it; beta only reaches b. c sees nothing.
  ASSERT_EQ(Names("a"), Files{"1.msg"});
  EXPECT_EQ(Msg("a", "1.msg").subject, "alpha");
  ASSERT_EQ(Names("b"), (Files{"1.msg", "2.msg"}));
  EXPECT_EQ(Msg("b", "1.msg").subject, "alpha");
  EXPECT_EQ(Msg("b", "2.msg").subject, "beta");
  EXPECT_EQ(Names("c"), Files{});
  EXPECT_EQ(Names("net"), (Files{"1.msg", "2.msg"}));
  EXPECT_TRUE(Logged("Copy msg net/1.msg to a/"));
  EXPECT_TRUE(Logged("Copy msg net/2.msg to b/"));
}

TEST_F(RulesE2eTest, AndMasksJoinAGroupAndTheNextGroupIsTriedWhenOneFails) {
  Dirs({"net", "hit"});
  // Group 1: from Ivan, with a MSGID line, with "secret" in the body.
  // Group 2: the subject "urgent".
  const MsgSpec all{.body = {"this is secret"}};  // matches group 1
  MsgSpec no_body = all;                          // Ivan with MSGID but without the word
  no_body.body = {"plain"};
  MsgSpec other = no_body;  // fails group 1, matches group 2
  other.subject = "URGENT";
  MsgSpec stranger = all;  // fails the head of group 1
  stranger.from_name = "Petr";
  WriteMsg(dir_ / "net", 1, all);
  WriteMsg(dir_ / "net", 2, no_body);
  WriteMsg(dir_ / "net", 3, other);
  WriteMsg(dir_ / "net", 4, stranger);
  Config(
      "ScanDir: \"net\"\n"
      "Mask: \"Ivan*\" * * * * *\n"
      "+KludgeMask: \"%01%MSGID:\" * *\n"
      "+BodyMask: \"~secret\" * *\n"
      "Mask: * * * * \"urgent\" *\n"
      "Action: Copy \"hit\"\n");
  ASSERT_EQ(Run().status, 0);
  ASSERT_EQ(Names("hit"), (Files{"1.msg", "2.msg"}));
  EXPECT_EQ(Msg("hit", "1.msg").BodyLines(), Files{"this is secret"});
  EXPECT_EQ(Msg("hit", "2.msg").subject, "URGENT");
}

TEST_F(RulesE2eTest, AllActionsOfAMatchingGroupRunInOrder) {
  Dirs({"net", "cp"});
  WriteMsg(dir_ / "net", 1, MsgSpec{});
  Config(
      "ScanDir: \"net\"\n"
      "Mask: * * * * * *\n"
      "Action: Copy \"cp\"\n"
      "Action: Delete\n"
      "Action: Flag \"after-delete.flg\"\n");
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(Names("cp"), Files{"1.msg"});
  EXPECT_EQ(Names("net"), Files{});
  // Actions after a Delete still run on the message in memory.
  EXPECT_TRUE(Exists(dir_ / "after-delete.flg"));
  auto log = Log();
  auto copy = std::find(log.begin(), log.end(), "Copy msg net/1.msg to cp/");
  auto del = std::find(log.begin(), log.end(), "Delete msg net/1.msg");
  ASSERT_NE(copy, log.end());
  ASSERT_NE(del, log.end());
  EXPECT_LT(copy, del);
}

TEST_F(RulesE2eTest, AFailingActionStopsTheBaseAndLaterBlocks) {
  Dirs({"net", "second", "cp", "cp2", "cp3"});
  WriteFile(dir_ / "blocker", "a file where a directory is needed\n");
  WriteMsg(dir_ / "net", 1, MsgSpec{});
  WriteMsg(dir_ / "net", 2, MsgSpec{});
  WriteMsg(dir_ / "second", 1, MsgSpec{});
  Config(
      "TimeStampFile: \"velkor.ts\"\n"
      "ScanDir: \"net\"\n"
      "Mask: * * * * * *\n"
      "Action: Copy \"cp\"\n"
      "Action: Flag \"blocker/x.flg\"\n"
      "Action: Copy \"cp2\"\n"
      "ScanDir: \"second\"\n"
      "Mask: * * * * * *\n"
      "Action: Copy \"cp3\"\n");
  WriteFile(dir_ / "velkor.ts", "");
  struct utimbuf old {
    1000000000, 1000000000
  };
  ASSERT_EQ(utime((dir_ / "velkor.ts").c_str(), &old), 0);
  const std::time_t before = std::time(nullptr);

  RunResult r = Run();
  EXPECT_EQ(r.status, 1) << r.out << "a run that stopped early says so";
  // The first message was copied, then the flag failed: nothing more.
  EXPECT_EQ(Names("cp"), Files{"1.msg"});
  EXPECT_EQ(Names("cp2"), Files{});
  EXPECT_EQ(Names("cp3"), Files{});
  EXPECT_EQ(Names("net"), (Files{"1.msg", "2.msg"}));
  EXPECT_TRUE(Logged("Error creating file blocker/x.flg"));
  EXPECT_FALSE(Logged("Scanning message base second/"));
  auto log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "--- Velkor 3.01/W32 stopped.");
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "velkor.ts").c_str(), &st), 0);
  EXPECT_GE(st.st_mtime, before - 1);
  EXPECT_LE(st.st_mtime, std::time(nullptr));
}

}  // namespace

namespace {

// The hook blocks run only around a Route action read after them; they are
// never scanned on their own.
TEST_F(RulesE2eTest, RouteHookBlocksRunAroundRouting) {
  Dirs({"net", "before", "after"});
  const MsgSpec to_hub{.to = "2:5020/2"};
  WriteMsg(dir_ / "net", 1, to_hub);
  Config(
      "Outbound: \"outbound\"\n"
      "ScanDir: @BeforeRoute\nMask: * * * * * *\nAction: Copy \"before\"\n"
      "ScanDir: @AfterRoute\nMask: * * * * * *\nAction: Copy \"after\"\n"
      "ScanDir: \"net\"\nMask: * * * * * *\nAction: Route Normal %\n");
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Names("net"), Files{});
  ASSERT_EQ(Names("before"), Files{"1.msg"});
  ASSERT_EQ(Names("after"), Files{"1.msg"});
  auto has_via = [](const StoredMsg& m) {
    for (const std::string& line : m.ControlLines()) {
      if (line.rfind("Via 2:5020/1", 0) == 0) return true;
    }
    return false;
  };
  // The copy made after routing carries the Via line added for it.
  EXPECT_FALSE(has_via(Msg("before", "1.msg")));
  EXPECT_TRUE(has_via(Msg("after", "1.msg")));
  EXPECT_TRUE(Logged(" Execute 'BeforeRoute' ScanDir."));
  EXPECT_TRUE(Logged(" Execute 'AfterRoute' ScanDir."));
  EXPECT_EQ(CountLogged("Scanning message base net/"), 1);
}

}  // namespace

namespace {

// With LogLevel 5 every block is dumped before the scan, in statement form.
TEST_F(RulesE2eTest, LogLevelFiveDumpsTheBlocks) {
  Dirs({"net"});
  Config(
      "LogLevel: 5\nLoopStr: \"x\"\n"
      "ScanDir: \"net\" Renumber Flag \"!stop.flg\"\nMaxAge: 7\n"
      "*Mask: \"Ivan*\" 2:5020/* * * \"~hi\" +p-k3\n"
      "+KludgeMask: \"%01%MSGID:\" * !2\n"
      "Action: Ignore\n"
      "BodyMask: * 5 *\n"
      "Action: Delete\n");
  ASSERT_EQ(Run().status, 0);
  for (const char* line : {"ScanDir.Print()", "Base: 'net/'", "Renumber: YES", "Unpack: NO",
                           "MaxAge: 7", "FlagFile: '!stop.flg'", "Times: Always",
                           "*Mask: \"Ivan*\" 2:5020/* \"*\" *:*/*.* \"~hi\" +p-k-3",
                           // Control characters are escaped in the log.
                           "+KludgeMask: \"\\x01MSGID:\" \"*\" !2", "Action: Ignore",
                           "BodyMask: \"*\" 5 *", "Action: Delete"}) {
    EXPECT_TRUE(Logged(line)) << line;
  }
}

}  // namespace
