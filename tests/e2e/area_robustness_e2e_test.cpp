// Squish and JAM areas with the real binary against what other programs
// leave: foreign header fields, wrong counters, numbers near the top of
// the 32-bit range, damaged headers and messages, full files, and two runs
// creating one area at once. The areas are written and read byte by byte
// (tests/support/area_bytes.h), never through the program's engines.
#include <sys/wait.h>

#include <string>
#include <vector>

#include "rules_e2e_fixture.h"
#include "support/area_bytes.h"
#include "support/file_size_limit.h"

namespace {

using area_bytes::Get32;
using area_bytes::JamFixture;
using area_bytes::JamMsg;

class AreaRobustnessE2eTest : public RulesE2eTest {
 protected:
  std::string Path(const std::string& name) { return dir_ / name; }
  // Log lines that contain text.
  std::vector<std::string> LogWith(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : Log())
      if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
  }
};

// A copy into a JAM area changes only ModCounter and ActiveMsgs of its
// header: highwater (199, as in a real area), the password CRC and the
// reserved space stay byte for byte, run after run.
TEST_F(AreaRobustnessE2eTest, JamWritesKeepTheAreaHeaderFieldsOfOtherPrograms) {
  JamFixture f;
  f.highwater = 199;
  f.msgs = {JamMsg{}};
  area_bytes::JamFiles files = area_bytes::JamBytes(f);
  for (std::size_t i = 28; i < 1024; ++i) files.jhr[i] = static_cast<char>(i % 251);
  files.jhr.replace(16, 4, area_bytes::U32(0x0BADCAFE));
  area_bytes::WriteJam(Path("jam/area"), files);
  WriteMsgs(dir_ / "in", {LocalNetmail(), LocalNetmail()});
  Config("ScanDir: \"in\"\nMask: * * * * * *\nAction: Copy \"@jam/area\"\n");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(Run().status, 0);
    const std::string jhr = ReadFile(Path("jam/area.jhr"));
    EXPECT_EQ(jhr.substr(0, 8), files.jhr.substr(0, 8));
    EXPECT_EQ(jhr.substr(16, 1024 - 16), files.jhr.substr(16, 1024 - 16));
    EXPECT_EQ(Get32(jhr, 24), 199u);
    EXPECT_EQ(Get32(jhr, 12), 1u + 2 * run) << "ActiveMsgs";
    EXPECT_EQ(Get32(jhr, 8), 1u + 2 * run) << "ModCounter";
  }
}

// The origin line of FTS-0004 begins with a blank; Squish and JAM keep it
// in the stored text as *.MSG does, and a copy back out still has it.
TEST_F(AreaRobustnessE2eTest, TheOriginLineKeepsItsLeadingBlankInSquishAndJam) {
  MsgSpec spec = LocalNetmail();
  spec.body = {"Hello.", "--- editor", " * Origin: my node (2:5020/1)"};
  WriteMsgs(dir_ / "in", {spec});
  Dirs({"plain", "from_sq", "from_jam"});
  Config(
      "CreateMissingBase\nScanDir: \"in\"\nMask: * * * * * *\nAction: Copy \"$sq/area\"\n"
      "Action: Copy \"@jam/area\"\nAction: Copy \"plain\"\n"
      "ScanDir: \"$sq/area\"\nMask: * * * * * *\nAction: Move \"from_sq\"\n"
      "ScanDir: \"@jam/area\"\nMask: * * * * * *\nAction: Move \"from_jam\"\n");
  ASSERT_EQ(Run().status, 0);
  const std::string line = "\r * Origin: my node (2:5020/1)\r";
  EXPECT_NE(ReadFile(Path("jam/area.jdt")).find(line), std::string::npos);
  EXPECT_NE(ReadFile(Path("sq/area.sqd")).find(line), std::string::npos);
  for (const char* out : {"plain", "from_sq", "from_jam"}) {
    SCOPED_TRACE(out);
    ASSERT_EQ(Names(out), Files{"1.msg"});
    EXPECT_NE(Msg(out, "1.msg").text.find(line), std::string::npos) << Msg(out, "1.msg").text;
  }
}

// ActiveMsgs one too high (a kill stopped between the index and the area
// header) or garbage is counted again by the next write.
TEST_F(AreaRobustnessE2eTest, AWrongActiveMsgsIsMadeRightByTheNextWrite) {
  for (std::uint32_t stored : {3u, 0xFEFEFE82u}) {
    SCOPED_TRACE(stored);
    JamFixture f;
    f.activeMsgs = stored;
    f.msgs = {JamMsg{}, JamMsg{}};
    f.msgs[1].deleted = true;
    area_bytes::WriteJam(Path("jam/area"), area_bytes::JamBytes(f));
    std::filesystem::remove_all(dir_ / "in");
    WriteMsgs(dir_ / "in", {LocalNetmail()});
    Config("ScanDir: \"in\"\nMask: * * * * * *\nAction: Move \"@jam/area\"\n");
    ASSERT_EQ(Run().status, 0);
    EXPECT_EQ(Get32(ReadFile(Path("jam/area.jhr")), 12), 2u);
  }
}

// BaseMsgNum 0xFFFFFFFE with six records: two have numbers and are
// scanned; the four that would wrap are an error named in the log.
TEST_F(AreaRobustnessE2eTest, NumbersThatWouldWrapAreNamedAndTheValidOnesScanned) {
  const JamFixture f = area_bytes::NumberedFrom(0xFFFFFFFEu, 6);
  area_bytes::WriteJam(Path("jam/area"), area_bytes::JamBytes(f));
  Dirs({"out"});
  Config("ScanDir: \"@jam/area\"\nMask: * * * * * *\nAction: Copy \"out\"\n");
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(Names("out"), (Files{"1.msg", "2.msg"}));
  EXPECT_EQ(Msg("out", "1.msg").subject, "m0");
  EXPECT_EQ(Msg("out", "2.msg").subject, "m1");
  EXPECT_TRUE(Logged("Message base '@" + std::string("jam/area") + "': 4 of the 6 records of " +
                     std::string("jam/area") +
                     ".jdx lie past message number 4294967295 (BaseMsgNum "
                     "4294967294 in " +
                     std::string("jam/area") +
                     ".jhr): they have no number and are "
                     "not read"))
      << r.out;
  EXPECT_NE(r.out.find("4 of the 6 records"), std::string::npos) << "shown at the default level";
}

// One message behind BaseMsgNum 0x80000000: the walk goes straight to it,
// even at LogLevel 5, which logs one line per step of the walk.
TEST_F(AreaRobustnessE2eTest, AMessageBehindALargeBaseMsgNumIsReachedInOneStep) {
  JamFixture f;
  f.baseMsgNum = 0x80000000u;
  f.msgs = {JamMsg{}};
  area_bytes::WriteJam(Path("jam/area"), area_bytes::JamBytes(f));
  Dirs({"out"});
  Config("LogLevel: 5\nScanDir: \"@jam/area\"\nMask: * * * * * *\nAction: Copy \"out\"\n");
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(Names("out"), Files{"1.msg"});
  const std::vector<std::string> steps = LogWith("(W) SQUISH.Next");
  EXPECT_EQ(steps, std::vector<std::string>{"(W) SQUISH.Next: MsgNum == 2147483648 tMsgNum == 1"});
}

// Areas whose header is damaged are skipped with an error naming the file
// and the damage; the bases before and after them are scanned, nothing of
// the damaged areas is changed, and the run ends with status 1.
TEST_F(AreaRobustnessE2eTest, ABaseWithADamagedHeaderIsSkippedAndTheOthersScanned) {
  JamFixture f;
  f.msgs = {JamMsg{}};
  area_bytes::JamFiles bad_signature = area_bytes::JamBytes(f);
  bad_signature.jhr[2] = 'X';
  area_bytes::WriteJam(Path("jam/signature"), bad_signature);
  area_bytes::JamFiles empty_jhr = area_bytes::JamBytes(f);
  empty_jhr.jhr.clear();
  area_bytes::WriteJam(Path("jam/empty"), empty_jhr);
  WriteFile(Path("sq/count.sqd"), area_bytes::SquishBaseHeader(2000000));
  WriteFile(Path("sq/count.sqi"), "");
  WriteFile(Path("sq/empty.sqd"), "");
  WriteFile(Path("sq/empty.sqi"), "");
  MsgSpec first = LocalNetmail(), last = LocalNetmail();
  first.subject = "first";
  last.subject = "last";
  WriteMsgs(dir_ / "in1", {first});
  WriteMsgs(dir_ / "in2", {last});
  Dirs({"out"});
  const std::string copy = "Mask: * * * * * *\nAction: Copy \"out\"\n";
  Config("ScanDir: \"in1\"\n" + copy + "ScanDir: \"@jam/signature\"\n" + copy +
         "ScanDir: \"@jam/empty\"\n" + copy + "ScanDir: \"$sq/count\"\n" + copy +
         "ScanDir: \"$sq/empty\"\n" + copy + "ScanDir: \"in2\"\n" + copy);
  RunResult r = Run();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  ASSERT_EQ(Names("out"), (Files{"1.msg", "2.msg"}));
  EXPECT_EQ(Msg("out", "1.msg").subject, "first");
  EXPECT_EQ(Msg("out", "2.msg").subject, "last");
  const std::string skip = "Skip base '";
  for (const std::string& expected : {
           skip + "@" + std::string("jam/signature") + "', it cannot be opened: " +
               std::string("jam/signature") + ".jhr does not begin with the JAM signature",
           skip + "@" + std::string("jam/empty") + "', it cannot be opened: " +
               std::string("jam/empty") + ".jhr holds no area header (0 bytes)",
           skip + "$" + std::string("sq/count") + "', it cannot be opened: the base header of " +
               std::string("sq/count") + ".sqd: message count 2000000 beyond 1000000",
           skip + "$" + std::string("sq/empty") + "', it cannot be opened: " +
               std::string("sq/empty") + ".sqd holds no base header (0 bytes)",
       }) {
    EXPECT_TRUE(Logged(expected)) << expected << "\n" << r.out;
    EXPECT_NE(r.out.find(expected), std::string::npos) << "on the screen too";
  }
  EXPECT_NE(r.out.find("4 errors."), std::string::npos) << r.out;
  // A check reports each damaged area as a problem (the scan would skip it).
  r = Run({"-n"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("Message base '@jam/signature' cannot be opened: jam/signature.jhr does "
                       "not begin with the JAM signature"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Configuration 'velkor.cfg': 4 problems found."), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("would create"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(Path("jam/signature.jhr")), bad_signature.jhr);
  EXPECT_EQ(ReadFile(Path("sq/count.sqd")), area_bytes::SquishBaseHeader(2000000));
  EXPECT_EQ(ReadFile(Path("jam/empty.jhr")), "");
}

// A damaged message is skipped with the damage named; a write that fails
// names the system's reason.
TEST_F(AreaRobustnessE2eTest, SkipAndWriteErrorsNameTheDamageAndTheReason) {
  JamFixture f;
  f.msgs = {JamMsg{}, JamMsg{}};
  area_bytes::JamFiles files = area_bytes::JamBytes(f);
  files.jdt.resize(files.jdt.size() - 3);
  area_bytes::WriteJam(Path("jam/cut"), files);
  Dirs({"out"});
  const std::string damage =
      "the text of message 2 (14 bytes at offset 14) runs past the end of jam/cut.jdt (25 bytes)";
  const struct {
    const char* mode;
    std::string line;
  } modes[] = {
      {"", "Message @jam/cut#2(2) is bad: " + damage + ". Exit."},
      {"BadMessages: Skip\n", "Skip bad message @jam/cut#2(2): " + damage},
      {"BadMessages: Delete\n", "Delete bad message @jam/cut#2(2): " + damage},
  };
  RunResult r;
  for (const auto& m : modes) {
    SCOPED_TRACE(m.line);
    Config(std::string(m.mode) +
           "ScanDir: \"@jam/cut\"\nMask: * * * * * *\nAction: Copy \"out\"\n");
    r = Run();
    EXPECT_TRUE(Logged(m.line)) << r.out;
    EXPECT_NE(r.out.find(m.line), std::string::npos) << "at the default level";
  }

  // .jdt may not grow past its 25 bytes: the copy fails with the reason.
  MsgSpec big = LocalNetmail();
  big.body = {std::string(3000, 'x')};
  WriteMsgs(dir_ / "in", {big});
  Config("ScanDir: \"in\"\nMask: * * * * * *\nAction: Copy \"@jam/cut\"\n");
  {
    FileSizeLimit limit(2000);
    r = Run();
  }
  EXPECT_EQ(r.status, 1);
  const std::string failed = "Error writing message in/1.msg to @" + std::string("jam/cut") +
                             ": cannot write " + std::string("jam/cut") + ".jdt: File too large";
  EXPECT_TRUE(Logged(failed)) << r.out;
}

// Two runs that create the same missing areas at the same moment both
// write into them: neither finds the other's half-made area.
TEST_F(AreaRobustnessE2eTest, TwoRunsCreatingTheSameAreasAtOnceBothWrite) {
  for (int trial = 0; trial < 5; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<int> pids;
    for (int run = 0; run < 2; ++run) {
      const std::string node = "node" + std::to_string(trial) + "_" + std::to_string(run);
      WriteMsgs(dir_ / (node + "/in"), {LocalNetmail()});
      WriteFile(dir_ / (node + "/velkor.cfg"),
                "Address: 2:5020/1\nLogFile: \"velkor.log\"\nCreateMissingBase\n"
                "ScanDir: \"in\"\nMask: * * * * * *\nAction: Copy \"@../jam" +
                    std::to_string(trial) + "/area\"\nAction: Copy \"$../sq" +
                    std::to_string(trial) + "/area\"\n");
    }
    for (int run = 0; run < 2; ++run)
      pids.push_back(
          StartVelkor(dir_ / ("node" + std::to_string(trial) + "_" + std::to_string(run)),
                      {"-c", "velkor.cfg"}));
    for (int pid : pids) {
      int status = -1;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string jam = ReadFile(dir_ / ("jam" + std::to_string(trial) + "/area.jhr"));
    ASSERT_GE(jam.size(), 1024u);
    EXPECT_EQ(Get32(jam, 12), 2u) << "both messages in the JAM area";
    const std::string sqd = ReadFile(dir_ / ("sq" + std::to_string(trial) + "/area.sqd"));
    ASSERT_GE(sqd.size(), 256u);
    EXPECT_EQ(Get32(sqd, 4), 2u) << "both messages in the Squish area";
  }
}

}  // namespace
