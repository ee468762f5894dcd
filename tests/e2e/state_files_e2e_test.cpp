// The files a run keeps its state in (the MSGID serial file, the nodelist
// index, the timestamp file) with the configuration in a directory the
// running user cannot write, as in a packaged install: /etc/velkor owned by
// root, runs as the node's user from its spool directory.
#include <sys/stat.h>

#include <filesystem>

#include "rules_e2e_fixture.h"

namespace {

const char kNodelist[] =
    "Zone,2,Europe,Moscow,Sysop,-Unpublished-,300,CM\r\n"
    "Host,5020,Moscow,Moscow,Sysop,-Unpublished-,300,CM\r\n"
    ",10,Node,Moscow,Ivan_Petrov,-Unpublished-,300,CM\r\n";

class StateFilesE2eTest : public RulesE2eTest {
 protected:
  // etc/velkor.cfg, read-only for everybody; the node directories writable.
  void ReadOnlyConfig(const std::string& text) {
    Dirs({"etc", "net", "out", "state", "locked"});
    WriteFile(dir_ / "etc/velkor.cfg",
              "Address: 2:5020/1\nLogFile: \"velkor.log\"\n" + text +
                  "ScanDir: \"net\"\nMask: * * * * * *\nAction: Copy \"out\"\n");
    WriteFile(dir_ / "nodelist.001", kNodelist);
    WriteMsg(dir_ / "net", 1, MsgSpec{.msgid = false});
    for (const char* d : {"net", "out", "state"}) chmod((dir_ / d).c_str(), 0777);
    chmod((dir_ / "etc").c_str(), 0555);
    chmod((dir_ / "locked").c_str(), 0555);
  }
  void TearDown() override {
    chmod((dir_ / "etc").c_str(), 0755);
    chmod((dir_ / "locked").c_str(), 0755);
  }
  bool Has(const std::string& name) { return std::filesystem::exists(dir_ / name); }
};

TEST_F(StateFilesE2eTest, ByDefaultTheStateFilesAreKeptInTheWorkingDirectory) {
  ReadOnlyConfig("Nodelist: \"nodelist.*\"\n");
  RunResult r;
  if (!RunUnprivileged(&r, {"-c", "etc/velkor.cfg"})) GTEST_SKIP() << "root needs setpriv";
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Unable to update MSGID serial file"), std::string::npos) << r.out;
  EXPECT_TRUE(Has("velkor.msgid"));
  EXPECT_TRUE(Has("velkor.ndl"));
  EXPECT_FALSE(Has("etc/velkor.msgid"));
  ASSERT_EQ(Names("out"), Files{"1.msg"});
  // The serial came from a block reserved in the file (which holds the next
  // free one, 64 on).
  const std::string text = Msg("out", "1.msg").text;
  const std::size_t at = text.find("\x01MSGID: 2:5020/10 ");
  ASSERT_NE(at, std::string::npos) << text;
  const unsigned long serial = std::stoul(text.substr(at + 18, 8), nullptr, 16);
  EXPECT_EQ(std::stoul(ReadFile(dir_ / "velkor.msgid"), nullptr, 16), serial + 64);

  // "-n" finds every state file writable.
  if (!RunUnprivileged(&r, {"-n", "-c", "etc/velkor.cfg"})) GTEST_SKIP();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Configuration 'etc/velkor.cfg' is good."), std::string::npos) << r.out;
}

TEST_F(StateFilesE2eTest, StateDirTakesTheSerialFileAndTheDefaultIndex) {
  ReadOnlyConfig("StateDir: \"state\"\nNodelist: \"nodelist.*\"\n");
  RunResult r;
  if (!RunUnprivileged(&r, {"-c", "etc/velkor.cfg"})) GTEST_SKIP() << "root needs setpriv";
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Unable to update MSGID serial file"), std::string::npos) << r.out;
  EXPECT_TRUE(Has("state/velkor.msgid"));
  EXPECT_TRUE(Has("state/velkor.ndl"));
  EXPECT_FALSE(Has("velkor.msgid"));
  EXPECT_FALSE(Has("velkor.ndl"));
}

// Every state file the user cannot write is one problem of "-n".
TEST_F(StateFilesE2eTest, CheckReportsEveryStateFileThatCannotBeWritten) {
  ReadOnlyConfig(
      "StateDir: \"locked\"\nNodelist: \"nodelist.*\"\n"
      "TimeStampFile: \"locked/velkor.ts\"\n");
  RunResult r;
  if (!RunUnprivileged(&r, {"-n", "-c", "etc/velkor.cfg"})) GTEST_SKIP() << "root needs setpriv";
  EXPECT_EQ(r.status, 255) << r.out;
  for (const char* file : {"locked/velkor.msgid", "locked/velkor.ndl", "locked/velkor.ts"}) {
    EXPECT_NE(r.out.find(std::string("State file '") + file +
                         "' cannot be written: check its owner and permissions and those of "
                         "its directory\n"),
              std::string::npos)
        << file << "\n"
        << r.out;
  }
  EXPECT_NE(r.out.find("Configuration 'etc/velkor.cfg': 3 problems found."), std::string::npos)
      << r.out;
  EXPECT_FALSE(Has("locked/velkor.ts"));
}

}  // namespace
