// Text and files from outside that must not harm the node: subjects that
// try to run commands or forge log lines, attach names of other nodes that
// point out of the file inbound, and files that are no regular files.
#include <sys/stat.h>

#include <fstream>

#include "rules_e2e_fixture.h"

namespace {

class HostileInputE2eTest : public RulesE2eTest {
 protected:
  // A script that writes its argument count and each argument to args.txt.
  void ArgsScript() {
    WriteFile(dir_ / "args.sh",
              "printf '%s\\n' \"$#\" > args.txt\n"
              "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> args.txt; done\n");
  }
  std::vector<std::string> Args() { return SplitLines(ReadFile(dir_ / "args.txt")); }
  bool MakeFifo(const std::string& name) { return ::mkfifo((dir_ / name).c_str(), 0666) == 0; }
  // Paths listed in the flow files of the outbound.
  std::string FlowText() {
    std::string text;
    if (!Exists(dir_ / "outbound")) return text;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ / "outbound"))
      if (e.path().extension() == ".flo") text += ReadFile(e.path().string());
    return text;
  }
};

// Each way a sysop may write a macro in a Call command line: bare, in
// single quotes, in double quotes written as %22%.
TEST_F(HostileInputE2eTest, CallKeepsTheSubjectOneArgumentInEveryQuotingStyle) {
  const std::string subject = "x; touch P1; $(touch P2) `touch P3` \"'\\";
  struct {
    const char* command;
    const char* argument;
  } cases[] = {
      {"sh args.sh @Subject", ""},         {"sh args.sh '@Subject'", ""},
      {"sh args.sh %22%@Subject%22%", ""}, {"sh args.sh %22%<@Subject>%22%", "<>"},
      {"sh args.sh '<@Subject>'", "<>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    std::filesystem::remove_all(dir_ / "net");
    Dirs({"net"});
    ArgsScript();
    MsgSpec spec;
    spec.subject = subject;
    WriteMsg(dir_ / "net", 1, spec);
    Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Call \"" + std::string(c.command) +
           "\"\n");
    RunResult r = Run();
    ASSERT_EQ(r.status, 0) << r.out;
    std::string expected = subject;
    if (*c.argument) expected = "<" + subject + ">";
    EXPECT_EQ(Args(), (std::vector<std::string>{"1", "[" + expected + "]"}));
    for (const char* marker : {"P1", "P2", "P3"}) EXPECT_FALSE(Exists(dir_ / marker)) << marker;
    EXPECT_TRUE(Logged("Done execution. Error code == 0")) << r.out;
  }
}

TEST_F(HostileInputE2eTest, CallThatCannotStartIsAnErrorAndTheLogShowsTheExpandedCommand) {
  Dirs({"net"});
  MsgSpec spec;
  spec.subject = "it's";
  WriteMsg(dir_ / "net", 1, spec);
  Config(
      "ScanDir: \"net\"\nMask: * * * * * *\n"
      "Action: Call \"no-such-program-here '@Subject'\"\n"
      "Action: Call \"true %22%@Subject%22%\"\n");
  RunResult r = Run();
  // The run goes on to the second Call, and its status tells the error.
  ASSERT_EQ(r.status, 1) << r.out;
  const std::string missing = "no-such-program-here 'it'\\''s'";
  EXPECT_TRUE(Logged("Execute programm " + missing));
  // Level 100: on the screen too, and not reported as done.
  EXPECT_NE(r.out.find("Error execution " + missing + "\n"), std::string::npos) << r.out;
  EXPECT_FALSE(Logged("Done execution. Error code == 127"));
  EXPECT_TRUE(Logged("Execute programm true \"it's\""));
  EXPECT_TRUE(Logged("Done execution. Error code == 0"));
}

// A subject with a line end cannot start a log line of its own.
TEST_F(HostileInputE2eTest, ControlCharactersOfASubjectAreEscapedInTheLog) {
  Dirs({"net"});
  MsgSpec spec;
  spec.subject = "hi\n01.01.2026 00:00:00 Forged\r\x1b[2J";
  WriteMsg(dir_ / "net", 1, spec);
  spec.subject = "plain";
  spec.from_name = "Eve\nForged name";
  WriteMsg(dir_ / "net", 2, spec);
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Display \"@Subject from @FromName\"\n");
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string raw = ReadFile(dir_ / "velkor.log");
  EXPECT_EQ(raw.find("\n01.01.2026 00:00:00 Forged"), std::string::npos) << raw;
  EXPECT_EQ(raw.find('\x1b'), std::string::npos);
  EXPECT_EQ(raw.find("\nForged name"), std::string::npos);
  EXPECT_NE(raw.find("hi\\x0A01.01.2026 00:00:00 Forged\\x0D\\x1B[2J from Ivan Petrov"),
            std::string::npos)
      << raw;
  EXPECT_NE(raw.find("plain from Eve\\x0AForged name"), std::string::npos) << raw;
  EXPECT_EQ(r.out.find("\nForged"), std::string::npos) << r.out;
}

// Files named by a message that came from another node (no Local
// attribute): only the file inbound is theirs.
TEST_F(HostileInputE2eTest, ForeignAttachNamesOutsideTheFileInboundAreLeftAlone) {
  Dirs({"net", "node/in", "copies"});
  WriteFile(dir_ / "node/victim.txt", "keep me\n");
  WriteFile(dir_ / "node/in/ok.zip", "sent\n");
  WriteFile(dir_ / "node/in/del.zip", "delete\n");
  const std::string victim = dir_ / "node/victim.txt";
  MsgSpec foreign;
  foreign.attr = kAttrPvt | kAttrFile;
  foreign.to = "2:5020/2";
  foreign.subject = "/etc/hostname ../victim.txt ok.zip";
  WriteMsg(dir_ / "net", 1, foreign);
  foreign.subject = "in/../victim.txt del.zip";
  WriteMsg(dir_ / "net", 2, foreign);
  foreign.subject = victim;
  WriteMsg(dir_ / "net", 3, foreign);
  Config(
      "Outbound: \"outbound\"\nFileInbound: \"node/in\"\n"
      "ScanDir: \"net\"\n"
      "Mask: * * * * \"*ok.zip\" *\nAction: Route Normal %\n"
      "Mask: * * * * \"*del.zip\" *\nAction: DeleteAttach\n"
      "Mask: * * * * \"*victim.txt\" *\nAction: CopyAttach \"copies\"\n"
      "Action: MoveAttach \"copies\"\n");
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string flow = FlowText();
  EXPECT_EQ(flow.find("victim"), std::string::npos) << flow;
  EXPECT_EQ(flow.find("hostname"), std::string::npos) << flow;
  EXPECT_NE(flow.find("node/in/ok.zip"), std::string::npos) << flow;
  EXPECT_EQ(ReadFile(dir_ / "node/victim.txt"), "keep me\n");
  EXPECT_FALSE(Exists(dir_ / "node/in/del.zip"));
  EXPECT_FALSE(Exists(dir_ / "copies/victim.txt"));
  EXPECT_TRUE(Logged("   Not in the file inbound, left alone: '/etc/hostname'"));
  EXPECT_TRUE(Logged("   Not in the file inbound, left alone: '" + victim + "'"));
  EXPECT_TRUE(Logged("   Not in the file inbound, left alone: '../victim.txt'"));
  EXPECT_TRUE(Logged("   Not in the file inbound, left alone: 'in/../victim.txt'"));
}

TEST_F(HostileInputE2eTest, LocalMessagesKeepFullAttachPaths) {
  Dirs({"net", "files", "copies"});
  WriteFile(dir_ / "files/a.txt", "local\n");
  MsgSpec local;
  local.attr = kAttrPvt | kAttrFile | kAttrLocal;
  local.subject = dir_ / "files/a.txt";
  WriteMsg(dir_ / "net", 1, local);
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: CopyAttach \"copies\"\n");
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(dir_ / "copies/a.txt"), "local\n");
}

// FIFOs and devices named by the configuration or a message are refused
// with a clear error instead of blocking the run or never ending it.
TEST_F(HostileInputE2eTest, ConfigurationFilesThatAreNoRegularFilesAreRefused) {
  ASSERT_TRUE(MakeFifo("fifo.cfg"));
  Dirs({"net"});
  struct {
    std::string line;
    std::string message;
  } cases[] = {
      {"Include: \"/dev/zero\"", "Configuration file '/dev/zero' is not a regular file."},
      {"Include: \"fifo.cfg\"", "Configuration file 'fifo.cfg' is not a regular file."},
      {"Nodelist: \"/dev/zero\"", "Nodelist is not a regular file."},
      {"Nodelist: \"fifo.cfg\"", "Nodelist is not a regular file."},
      {"ScanDir: \"net\"\nMask: * * * * * *\nAction: Recode \"/dev/zero\"", "Not a regular file"},
      {"ScanDir: \"net\"\nMask: * * * * * *\nAction: Recode \"fifo.cfg\"", "Not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Config(c.line + "\n");
    RunResult r = Run();
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

TEST_F(HostileInputE2eTest, MessagesAttachesAndTemplatesThatAreNoRegularFilesAreRefused) {
  struct {
    const char* name;
    const char* subject;
    const char* actions;  // the rule's masks and actions
    const char* logged;
    int status;
  } cases[] = {
      {"size of an attached FIFO", "in/pipe.zip", "Mask: * * * * * +A\nAction: Delete\n",
       "   Not a regular file: 'in/pipe.zip'", 0},
      {"copy of an attached device", "/dev/zero",
       "Mask: * * * * * *\nAction: CopyAttach \"copies\"\n",
       "   Unable to copy file '/dev/zero' to copies/zero", 1},
      {"note from a device", "note", "Mask: * * * * * *\nAction: AddNote \"/dev/zero\"\n",
       "Template file '/dev/zero' is not a regular file.", 1},
      {"message file that is a FIFO", nullptr, "Mask: * * * * * *\nAction: Delete\n",
       "Message 'net/1.msg' is not a regular file.", 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "net");
    std::filesystem::remove_all(dir_ / "in");
    Dirs({"net", "in", "copies"});
    ASSERT_TRUE(MakeFifo("in/pipe.zip"));
    if (c.subject != nullptr) {
      MsgSpec spec;
      spec.attr = kAttrPvt | kAttrFile | kAttrLocal;
      spec.subject = c.subject;
      WriteMsg(dir_ / "net", 1, spec);
    } else {
      ASSERT_TRUE(MakeFifo("net/1.msg"));
    }
    Config(std::string("MaxAttachSize: 1\nScanDir: \"net\"\n") + c.actions);
    RunResult r = Run();
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_TRUE(Logged(c.logged)) << r.out;
    EXPECT_FALSE(Exists(dir_ / "copies/zero"));
    // The FIFO's size counts as 0: the message is not larger than 1 byte.
    if (c.subject != nullptr && std::string(c.subject) == "in/pipe.zip") {
      EXPECT_EQ(Names("net"), Files{"1.msg"});
    }
  }
}

// "APktDir:" and "Outbound:" are one directory however they are written.
TEST_F(HostileInputE2eTest, APktDirInTheOutboundIsRefused) {
  Dirs({"ap"});
  for (const char* outbound : {"ap", "ap/", "./ap", "ap/x/.."}) {
    SCOPED_TRACE(outbound);
    Config(std::string("APktDir: \"ap\"\nOutbound: \"") + outbound + "\"\n");
    RunResult r = Run();
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("APKT directory and Outbound directory should be in different place."),
              std::string::npos)
        << r.out;
  }
}

}  // namespace
