// Routing netmail from a *.MSG base into the outbound with the real binary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "e2e/msg_file.h"
#include "support/file_util.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// Each test gets a new fixture, so `dir` is a fresh temporary directory. A test writes its
// messages and a configuration there, runs the binary, then checks the outbound, the netmail base
// and the log.
class RouteE2eTest : public ::testing::Test {
 protected:
  // A node 2:5020/1 whose rule routes everything in "netmail" with the
  // given action lines; extra global lines go first.
  void Config(const std::string& globals, const std::string& rules) {
    // Each call overwrites velkor.cfg, so a loop that calls Config per case runs with only that
    // case's text. Both parts are appended as they are, so each must end with its own newline.
    WriteFile(dir / "velkor.cfg",
              "Address: 2:5020/1\nLogFile: \"velkor.log\"\nLogLevel: 2\n"
              "Outbound: \"outbound\"\n" +
                  globals + rules);
  }
  // status: 1 for a run whose summary counts errors.
  RunResult Run(int status = 0) {
    // Relative paths in the configuration (netmail, outbound, velkor.log) are written and checked
    // inside the temporary directory passed here.
    RunResult r = RunVelkor({"-c", "velkor.cfg"}, {dir.path()});
    // The expected status is checked here, so callers only pass it when it is not 0. Stdout and
    // stderr are attached so a failure shows why.
    EXPECT_EQ(r.status, status) << r.out << r.err;
    return r;
  }
  Lines Outbound() const {
    Lines out;
    // With no outbound directory the list is empty, so a test can expect Lines{} whether or not
    // the directory was ever created.
    if (!std::filesystem::exists(dir / "outbound")) return out;
    // Walks the whole temporary directory and keeps regular files whose relative path starts with
    // "outbound". Directories such as a point's subdirectory are skipped, but the files inside
    // them are listed.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      const std::string rel = std::filesystem::relative(e.path(), dir.path()).string();
      if (e.is_regular_file() && rel.rfind("outbound", 0) == 0) out.push_back(rel);
    }
    // Sorted, so the expected lists in the tests are written in name order, not in the order they
    // were created.
    std::sort(out.begin(), out.end());
    return out;
  }
  bool Logged(const std::string& line) { return LogHasLine(dir / "velkor.log", line); }
  TempDir dir;
};

// Scans "netmail" with a mask that matches every message. Tests append their own Action lines, so
// this text must stay a prefix ending in a newline.
const char kRouteAll[] = "ScanDir: \"netmail\"\nMask: * * * * * *\n";

// Every message of the directory in number order.
std::vector<StoredMsg> ReadNetmails(const std::string& dir) {
  std::vector<StoredMsg> out;
  // A base that was never created reads as empty, the same as one whose every message was killed.
  if (!std::filesystem::exists(dir)) return out;
  for (const std::string& name : MsgNames(dir)) {
    StoredMsg msg;
    // A message that fails to read marks the test failed but is still pushed, so the count stays
    // right for the size checks.
    EXPECT_TRUE(ReadMsg(dir + "/" + name, &msg)) << name;
    out.push_back(msg);
  }
  return out;
}

// One message to the point 2:5020/2.7 is routed two ways. With "%" the packet goes into the
// point's own subdirectory; with "%.0" it goes to the node's packet.
TEST_F(RouteE2eTest, PointAddressedMessageToThePointAndToItsNode) {
  const struct {
    const char* target;
    const char* packet;
  } cases[] = {
      {"%", "outbound/139c0002.pnt/00000007.cut"},
      {"%.0", "outbound/139c0002.cut"},
  };
  for (const auto& c : cases) {
    // Each case starts with an empty outbound and writes the message again, because the previous
    // case's run killed it.
    std::filesystem::remove_all(dir / "outbound");
    MsgSpec m = LocalNetmail();
    m.to = "2:5020/2.7";
    WriteMsgs(dir / "netmail", {m});
    Config("", std::string(kRouteAll) + "Action: Route Crash " + c.target + "\n");
    Run();
    EXPECT_EQ(Outbound(), Lines{c.packet}) << c.target;
    EXPECT_TRUE(ReadNetmails(dir / "netmail").empty()) << "KillRoutedMessage: Always";
    const std::string bytes = ReadFile(dir / c.packet);
    // In both cases the packet carries the point number in a TOPT kludge.
    EXPECT_NE(bytes.find("\x01TOPT 7\r"), std::string::npos);
    // After the body, the routed message ends with a Via line naming 2:5020/1.
    EXPECT_NE(bytes.find("line one\rline two\r\x01Via 2:5020/1 Velkor 3.01/W32 "),
              std::string::npos);
  }
}

// A busy flag for 2:5020/2, the destination of the default message, is made before the run. The
// message to 2:5020/3 must still go out in the same run.
TEST_F(RouteE2eTest, BusyDestinationKeepsItsMessageAndTheNextIsRouted) {
  MsgSpec busy = LocalNetmail(), free = LocalNetmail();
  free.to = "2:5020/3";
  free.subject = "For three";
  WriteMsgs(dir / "netmail", {busy, free});
  WriteFile(dir / "outbound/139c0002.bsy", "");
  Config("", std::string(kRouteAll) + "Action: Route Normal %\n");
  RunResult r = Run();
  EXPECT_NE(r.out.find("\n2:5020/2 is Busy now. (flag 'outbound/139c0002.bsy', "),
            std::string::npos)
      << r.out;
  // The busy flag is someone else's, so it stays. Only 2:5020/3 gets a packet.
  EXPECT_EQ(Outbound(), (Lines{"outbound/139c0002.bsy", "outbound/139c0003.out"}));
  const std::vector<StoredMsg> left = ReadNetmails(dir / "netmail");
  ASSERT_EQ(left.size(), 1u);
  // The kept message is the default one, whose subject is "Hello".
  EXPECT_EQ(left[0].subject, "Hello");
}

// With KillRoutedMessage: Flag, both messages are routed into one packet, but only the one with
// KillSent is deleted afterwards.
TEST_F(RouteE2eTest, KillRoutedMessageFlagDeletesOnlyKillSent) {
  MsgSpec keep = LocalNetmail(), kill = LocalNetmail();
  keep.subject = "keep";
  kill.subject = "kill";
  kill.attr |= kAttrKillSent;
  WriteMsgs(dir / "netmail", {keep, kill});
  Config("KillRoutedMessage: Flag\n", std::string(kRouteAll) + "Action: Route Normal %\n");
  Run();
  const std::vector<StoredMsg> left = ReadNetmails(dir / "netmail");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].subject, "keep");
  EXPECT_EQ(Outbound(), Lines{"outbound/139c0002.out"});
}

// Each case keeps the message after routing: "Never" even with KillSent set, "Flag" because
// KillSent is not set. Three runs follow.
TEST_F(RouteE2eTest, KeptRoutedMessageIsMarkedSentAndRoutedOnlyOnce) {
  const struct {
    const char* kill;
    std::uint16_t attr;
  } cases[] = {
      {"Never", kAttrPvt | kAttrKillSent},
      {"Flag", kAttrPvt},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir / "outbound");
    // The log is removed per case so the count of "not routed" lines starts at zero.
    std::filesystem::remove(dir / "velkor.log");
    MsgSpec m = LocalNetmail();
    m.attr = c.attr;
    WriteMsgs(dir / "netmail", {m});
    Config(std::string("KillRoutedMessage: ") + c.kill + "\n",
           std::string(kRouteAll) + "Action: Route Normal %\n");
    // Run 1 routes the message and marks it Sent. Runs 2 and 3 each log the Sent line and skip it,
    // which gives the count of 2 below.
    for (int run = 0; run < 3; ++run) Run();  // a status other than 0 fails in Run

    const std::string packet = ReadFile(dir / "outbound/139c0002.out");
    int copies = 0;
    // Each packed message has one MSGID kludge, so the number of kludges is the number of times
    // the message was packed.
    for (std::size_t at = packet.find("\x01MSGID:"); at != std::string::npos;
         at = packet.find("\x01MSGID:", at + 1)) {
      ++copies;
    }
    EXPECT_EQ(copies, 1) << c.kill;
    const std::vector<StoredMsg> left = ReadNetmails(dir / "netmail");
    ASSERT_EQ(left.size(), 1u) << c.kill;
    // Routing adds only the Sent attribute; every other attribute bit stays as written.
    EXPECT_EQ(left[0].attr, c.attr | kAttrSent) << c.kill;
    const Lines log = LogLines(dir / "velkor.log");
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "Message netmail/1.msg has the Sent attribute, not routed."),
              2)
        << c.kill;
  }
}

// The Sent a kept message gets from its first route of a run does not stop
// a second Route action of the same run: each destination gets it once, and
// the next run routes it to neither.
TEST_F(RouteE2eTest, KeptMessageRoutedByTwoActionsReachesBothOnce) {
  WriteMsgs(dir / "netmail", {LocalNetmail()});
  // One rule has two Route actions. Normal to the message's own destination fills the .out packet;
  // Hold to 2:5020/3 fills the .hut packet.
  Config("KillRoutedMessage: Never\n",
         std::string(kRouteAll) + "Action: Route Normal %\nAction: Route Hold 2:5020/3\n");
  // The second run finds the message Sent and adds nothing, so each packet still holds one copy.
  for (int run = 0; run < 2; ++run) Run();
  for (const char* packet : {"outbound/139c0002.out", "outbound/139c0003.hut"}) {
    const std::string bytes = ReadFile(dir / packet);
    int copies = 0;
    for (std::size_t at = bytes.find("\x01MSGID:"); at != std::string::npos;
         at = bytes.find("\x01MSGID:", at + 1)) {
      ++copies;
    }
    EXPECT_EQ(copies, 1) << packet;
  }
}

// Routing with Hold %.0 to the point 2:5020/7.1 writes a traffic log entry of eight lines: a dated
// heading, six fields and a 72-dash rule.
TEST_F(RouteE2eTest, TrafficLogEntry) {
  MsgSpec m = LocalNetmail();
  m.to = "2:5020/7.1";
  m.to_name = "Postmaster";
  m.subject = "Test";
  m.body = {std::string(133, 'b')};
  WriteMsgs(dir / "netmail", {m});
  Config("TrafficLog: \"traffic.log\"\n", std::string(kRouteAll) + "Action: Route Hold %.0\n");
  Run();
  const Lines lines = SplitLines(ReadFile(dir / "traffic.log"));
  ASSERT_EQ(lines.size(), 8u);
  // The heading holds the time of packing, which changes from run to run, so it is only matched by
  // pattern.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("-{20} Packed on \\d\\d [A-Z][a-z]{2} "
                                                    "\\d{4} \\d\\d:\\d\\d:\\d\\d -{20}")))
      << lines[0];
  // Date is the message's own date. Via is the node of the point. Size is 134 for the single
  // 133-character body line.
  EXPECT_EQ(
      Lines(lines.begin() + 1, lines.end()),
      (Lines{"From : Sysop, 2:5020/1", "To   : Postmaster, 2:5020/7.1", "Subj : Test",
             "Date : 05 Mar 00  14:05:10", "Size : 134", "Via  : 2:5020/7", std::string(72, '-')}));
}

TEST_F(RouteE2eTest, MissingTrafficTemplateCostsOneLinePerMessage) {
  MsgSpec a = LocalNetmail(), b = LocalNetmail();
  b.to = "2:5020/3";
  WriteMsgs(dir / "netmail", {a, b});
  Config("TrafficLog: \"traffic.log\"\nTrafficLogTemplate: \"traffic.tpl\"\n",
         std::string(kRouteAll) + "Action: Route Normal %\n");
  // Each of the two messages fails to open the template and counts one error, so the run ends with
  // status 1.
  Run(1);  // traffic.tpl does not exist: each message counts an error
  const Lines log = LogLines(dir / "velkor.log");
  EXPECT_EQ(
      std::count(log.begin(), log.end(), "Unable to open trafficlog template file 'traffic.tpl'."),
      2);
  // The messages are still routed and killed, but no traffic.log is created without its template.
  EXPECT_FALSE(Exists(dir / "traffic.log"));
  EXPECT_EQ(Outbound(), (Lines{"outbound/139c0002.out", "outbound/139c0003.out"}));
  EXPECT_TRUE(ReadNetmails(dir / "netmail").empty());
}

TEST_F(RouteE2eTest, AfterRouteBlockCopiesTheRoutedMessageWithOurVia) {
  WriteMsgs(dir / "netmail", {LocalNetmail()});
  std::filesystem::create_directories(dir / "copies");
  // The @AfterRoute block comes before the netmail rule. Its Copy action receives each message
  // that was routed.
  Config("", "ScanDir: @AfterRoute\nMask: * * * * * *\nAction: Copy \"copies\"\n" +
                 std::string(kRouteAll) + "Action: Route Normal %\n");
  Run();
  EXPECT_TRUE(Logged(" Execute 'AfterRoute' ScanDir."));
  const std::vector<StoredMsg> copies = ReadNetmails(dir / "copies");
  ASSERT_EQ(copies.size(), 1u);
  const Lines control = copies[0].ControlLines();
  ASSERT_FALSE(control.empty());
  // The copy's last control line is the Via that routing adds, so the copy is made after the Via
  // was appended. rfind(..., 0) == 0 tests for a prefix.
  EXPECT_EQ(control.back().rfind("Via 2:5020/1 Velkor 3.01/W32 ", 0), 0u) << control.back();
  EXPECT_EQ(Outbound(), Lines{"outbound/139c0002.out"});
}

TEST_F(RouteE2eTest, PollCreatesAnEmptyFlowFileAndLeavesAnExistingOne) {
  WriteMsgs(dir / "netmail", {LocalNetmail()});
  // An existing flow file for 2:5020/8 with one line, to check that Poll does not truncate or
  // rewrite it.
  WriteFile(dir / "outbound/139c0008.flo", "/files/a.zip\n");
  Config("KillRoutedMessage: Never\n",
         std::string(kRouteAll) + "Action: Poll Crash 2:5020/9\nAction: Poll Normal 2:5020/8\n");
  Run();
  // Poll Crash makes an empty .clo for 2:5020/9. There is no Route action, so no packet appears.
  EXPECT_EQ(Outbound(), (Lines{"outbound/139c0008.flo", "outbound/139c0009.clo"}));
  EXPECT_EQ(ReadFile(dir / "outbound/139c0009.clo"), "");
  EXPECT_EQ(ReadFile(dir / "outbound/139c0008.flo"), "/files/a.zip\n");
  EXPECT_TRUE(Logged("Poll 2:5020/9"));
}

TEST_F(RouteE2eTest, FlagsAreHeldForTheScanAndReleasedBeforeACall) {
  MsgSpec first = LocalNetmail(), look = LocalNetmail();
  look.to = "2:5020/3";
  look.subject = "look";
  WriteMsgs(dir / "netmail", {first, look});
  // The first mask routes every message. The second mask runs a shell command when the message
  // "look" is handled.
  Config("",
         "ScanDir: \"netmail\"\n*Mask: * * * * * *\n"
         "Action: Route Normal %\n"
         "Mask: * * * * \"look\" *\n"
         "Action: Call \"ls outbound > seen.txt\"\n");
  Run();
  // The program saw the packets of both messages and no flag.
  EXPECT_EQ(ReadFile(dir / "seen.txt"), "139c0002.out\n139c0003.out\n");
  EXPECT_EQ(Outbound(), (Lines{"outbound/139c0002.out", "outbound/139c0003.out"}));
}

TEST_F(RouteE2eTest, StaleFlagOfAKilledRunIsRemovedAndTheMessageRouted) {
  WriteMsgs(dir / "netmail", {LocalNetmail()});
  // A process id that cannot exist (above the kernel's maximum).
  WriteFile(dir / "outbound/139c0002.bsy", "Velkor 99999999 on " + HostName() + "\n");
  Config("", std::string(kRouteAll) + "Action: Route Normal %\n");
  Run();
  EXPECT_TRUE(Logged("Stale busy flag 'outbound/139c0002.bsy' of process 99999999 removed."));
  EXPECT_EQ(Outbound(), Lines{"outbound/139c0002.out"});
  EXPECT_TRUE(ReadNetmails(dir / "netmail").empty());
}

TEST_F(RouteE2eTest, FlagThatCannotBeCreatedIsAnErrorWithTheReason) {
  WriteMsgs(dir / "netmail", {LocalNetmail()});
  // "file" is a regular file, so the outbound "file/outbound" below it cannot exist, and creating
  // the flag fails with ENOTDIR.
  WriteFile(dir / "file", "");
  WriteFile(dir / "velkor.cfg",
            "Address: 2:5020/1\nLogFile: \"velkor.log\"\nLogLevel: 2\n"
            "Outbound: \"file/outbound\"\n" +
                std::string(kRouteAll) + "Action: Route Normal %\n");
  // The failed Route stops the run early.
  RunResult r = RunVelkor({"-c", "velkor.cfg"}, {dir.path()});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(
      Logged("Unable to create busy flag for 2:5020/2 in 'file/outbound/': Not a directory"))
      << r.out;
  // No "Busy" text may appear: a flag that could not be created must not be reported as a busy
  // node.
  EXPECT_EQ(r.out.find("Busy"), std::string::npos) << r.out;
  // The message that could not be routed stays in the base.
  EXPECT_EQ(ReadNetmails(dir / "netmail").size(), 1u);
}

TEST_F(RouteE2eTest, StopSignalEndsTheRunBetweenMessagesAndCleansUp) {
  // Six copies of the default message with distinct bodies. The third one matches the "stop" mask.
  std::vector<MsgSpec> mails(6, LocalNetmail());
  mails[2].subject = "stop";
  for (std::size_t i = 0; i < mails.size(); ++i) mails[i].body = {"message " + std::to_string(i)};
  WriteMsgs(dir / "netmail", mails);
  // The message "stop" has the program send the run SIGTERM; the run then
  // stops before the next message.
  WriteFile(dir / "velkor.cfg",
            "Address: 2:5020/1\nLogFile: \"velkor.log\"\nLogLevel: 2\n"
            "Outbound: \"outbound\"\nSemaphore: 5 \"velkor.sem\"\n"
            "ScanDir: \"netmail\"\n"
            "*Mask: * * * * \"stop\" *\nAction: Call \"kill -TERM $PPID\"\n"
            "Mask: * * * * * *\nAction: Route Normal %\n");
  RunResult r = RunVelkor({"-c", "velkor.cfg"}, {dir.path()});
  // 143 is 128 plus SIGTERM's number 15, the usual status of a run ended by that signal.
  EXPECT_EQ(r.status, 128 + 15) << r.out;
  EXPECT_TRUE(Logged("Stopped by signal 15."));
  EXPECT_TRUE(Logged("--- Velkor 3.01/W32 stopped."));
  // The three messages up to the one being handled are routed, the others
  // stay; no flag, temporary file or semaphore is left.
  EXPECT_EQ(ReadNetmails(dir / "netmail").size(), 3u);
  // The three messages handled before the stop all went to the one packet of 2:5020/2.
  EXPECT_EQ(Outbound(), Lines{"outbound/139c0002.out"});
  EXPECT_FALSE(std::filesystem::exists(dir / "velkor.sem"));
}

// The MSGID values of every packed message in a packet.
Lines MsgIds(const std::string& packet) {
  Lines ids;
  // Captures each MSGID value up to its CR, so the value holds no kludge marker or line end.
  const std::regex msgid("\x01MSGID: ([^\r]*)\r");
  for (std::sregex_iterator it(packet.begin(), packet.end(), msgid), end; it != end; ++it)
    ids.push_back((*it)[1]);
  return ids;
}

TEST_F(RouteE2eTest, FullHeaderFieldsArePackedWithinTheirLimits) {
  MsgSpec m = LocalNetmail();
  m.from_name = std::string(36, 'F');
  m.to_name = std::string(36, 'T');
  // Each field is one character longer than the packed field allows.
  m.subject = std::string(72, 'S');  // the stored fields have no NUL
  WriteMsgs(dir / "netmail", {m});
  Config("", std::string(kRouteAll) + "Action: Route Normal %\n");
  Run();
  const std::string packet = ReadFile(dir / "outbound/139c0002.out");
  const std::string strings =
      std::string(35, 'T') + '\0' + std::string(35, 'F') + '\0' + std::string(71, 'S') + '\0';
  EXPECT_NE(packet.find(strings), std::string::npos);
}

TEST_F(RouteE2eTest, NetmailWithoutZoneGoesToTheOwnZone) {
  // FTS-0001 netmail: neither INTL nor MSGID, and no "UseOwnZone".
  MsgSpec m = LocalNetmail();
  m.intl = false;
  m.msgid = false;
  WriteMsgs(dir / "netmail", {m});
  Config("", std::string(kRouteAll) + "Action: Route Normal %\n");
  Run();
  // Without a zone in the message, both addresses take the node's own zone 2.
  EXPECT_TRUE(Logged("Route message from 2:5020/1 to 2:5020/2 via 2:5020/2"));
  ASSERT_EQ(Outbound(), Lines{"outbound/139c0002.out"});
  const Lines ids = MsgIds(ReadFile(dir / "outbound/139c0002.out"));
  ASSERT_EQ(ids.size(), 1u);
  // The binary makes the missing MSGID: its own address followed by eight lowercase hex digits.
  EXPECT_TRUE(std::regex_match(ids[0], std::regex("2:5020/1 [0-9a-f]{8}"))) << ids[0];
}

TEST_F(RouteE2eTest, PollOfAZonelessTargetUsesTheOwnZone) {
  MsgSpec m = LocalNetmail();
  m.intl = false;
  m.msgid = false;
  m.to = "2:5020/9";
  WriteMsgs(dir / "netmail", {m});
  Config("KillRoutedMessage: Never\n", std::string(kRouteAll) + "Action: Poll Crash %\n");
  Run();
  // Polling "%" for the zoneless message creates the .clo of 2:5020/9 in zone 2.
  EXPECT_EQ(Outbound(), Lines{"outbound/139c0009.clo"});
}

TEST_F(RouteE2eTest, RouteOrPollWithoutOutboundIsAStartUpError) {
  for (const char* action : {"Route Normal %", "Poll Crash 2:5020/9"}) {
    // The base is rebuilt per case so each case starts with exactly one message.
    std::filesystem::remove_all(dir / "netmail");
    WriteMsgs(dir / "netmail", {LocalNetmail()});
    WriteFile(dir / "velkor.cfg", std::string("Address: 2:5020/1\nLogFile: \"velkor.log\"\n") +
                                      kRouteAll + "Action: " + action + "\n");
    const RunResult r = RunVelkor({"-c", "velkor.cfg"}, {dir.path()});
    EXPECT_EQ(r.status, 255) << action << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("Outbound directory not specified."), std::string::npos) << r.out;
    EXPECT_EQ(ReadNetmails(dir / "netmail").size(), 1u) << action;
    // A start-up error creates no outbound, flag or packet: only the three named entries may
    // exist.
    for (const std::string& name : ListDir(dir.path()))
      EXPECT_TRUE(name == "netmail" || name == "velkor.cfg" || name == "velkor.log")
          << action << ": " << name;
  }
}

TEST_F(RouteE2eTest, MessageFileShorterThanAHeaderIsReportedAsSuch) {
  std::filesystem::create_directories(dir / "netmail");
  WriteFile(dir / "netmail/1.msg", MsgBytes(LocalNetmail()).substr(0, 100));
  Config("BadMessages: Skip\n", std::string(kRouteAll) + "Action: Route Normal %\n");
  // The status is not checked. With BadMessages: Skip only the log line is asserted.
  RunVelkor({"-c", "velkor.cfg"}, {dir.path()});
  EXPECT_TRUE(Logged(
      "Unable to read message header: the file is too short (100 bytes, a header has 190)."));
  EXPECT_EQ(Outbound(), Lines{});
}

TEST_F(RouteE2eTest, AttachWithACyrillicNameIsListedByItsFileSystemNameFromTheRoot) {
  // "файл.zip" in CP866 in the subject, in UTF-8 on disk, below a relative
  // FileInbound.
  WriteFile(dir / "files/\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.zip", "data");
  MsgSpec m = LocalNetmail();
  m.subject = "\xe4\xa0\xa9\xab.zip";
  m.attr |= kAttrFile;
  WriteMsgs(dir / "netmail", {m});
  Config("FileInbound: \"files\"\n", std::string(kRouteAll) + "Action: Route Normal %\n");
  // The environment sets the message charset and the file system charset, so the subject's name is
  // converted before the file is looked up.
  const RunResult r =
      RunVelkor({"-c", "velkor.cfg"},
                {dir.path(), {{"VELKOR_OEM_CHARSET", "CP866"}, {"VELKOR_FS_CHARSET", "UTF-8"}}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // canonical resolves the temporary directory's real absolute path. The flow line must name the
  // file by that path joined with the relative FileInbound.
  const std::string root = std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(ReadFile(dir / "outbound/139c0002.flo"),
            root + "/files/\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.zip\n");
}

TEST_F(RouteE2eTest, RunsWithinOneSecondAndConcurrentRunsGiveDistinctMsgIds) {
  // Velkor makes the MSGIDs: the messages carry none.
  std::vector<MsgSpec> mails(20, LocalNetmail());
  for (MsgSpec& m : mails) m.msgid = false;
  auto route_all = [&](const std::string& base) {
    return "ScanDir: \"" + base + "\"\nMask: * * * * * *\nAction: Route Normal %\n";
  };
  // Both sequential runs use the same configuration, so their 40 messages land in one packet.
  Config("", route_all("netmail"));
  // Two runs one after the other (well within a second) ...
  WriteMsgs(dir / "netmail", mails);
  Run();
  WriteMsgs(dir / "netmail", mails);
  Run();
  // ... and two processes at the same time, from two configurations of the node.
  WriteMsgs(dir / "netmail", mails);
  WriteMsgs(dir / "second", mails);
  WriteFile(dir / "second.cfg",
            "Address: 2:5020/1\nOutbound: \"outbound2\"\n" + route_all("second"));
  const std::string velkor = VelkorBinary();
  // Both processes start in the background, one per configuration, and the shell waits for both.
  const RunResult both = RunProgram("/bin/sh",
                                    {"-c", "'" + velkor + "' -c velkor.cfg >/dev/null & '" +
                                               velkor + "' -c second.cfg >/dev/null & wait"},
                                    {dir.path()});
  ASSERT_EQ(both.status, 0) << both.err;
  ASSERT_TRUE(ReadNetmails(dir / "netmail").empty());
  ASSERT_TRUE(ReadNetmails(dir / "second").empty());

  Lines ids = MsgIds(ReadFile(dir / "outbound/139c0002.out"));
  const Lines second = MsgIds(ReadFile(dir / "outbound2/139c0002.out"));
  ids.insert(ids.end(), second.begin(), second.end());
  // 20 messages times 4 runs is 80. The first packet holds 60 of them (two sequential runs and one
  // concurrent run); outbound2 holds the other 20.
  ASSERT_EQ(ids.size(), 80u);
  // Every MSGID must be unique across all runs, including the two concurrent ones.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

// SyncOutbound: the routed sources go in batches, each after one sync of
// the outbound; the mail arrives as without the setting.
TEST_F(RouteE2eTest, SyncOutboundDeletesTheSourcesInBatchesAfterASync) {
  // 150 messages, so with SyncOutbound the deletions come as one batch of 100 and one of 50.
  const int n = 150;
  const struct {
    const char* globals;
    Lines batches;  // the log lines of the batches, in order
  } cases[] = {
      {"", {}},
      {"SyncOutbound\n",
       {"Outbound synced to the disk; 100 routed messages deleted.",
        "Outbound synced to the disk; 50 routed messages deleted."}},
  };
  for (const auto& c : cases) {
    // The trace names the case, since the empty globals case and the SyncOutbound case run the
    // same checks.
    SCOPED_TRACE(c.globals);
    std::filesystem::remove_all(dir / "outbound");
    std::filesystem::remove(dir / "velkor.log");
    std::vector<MsgSpec> specs(n);
    for (int i = 0; i < n; ++i) specs[i].body = {"message " + std::to_string(i + 1)};
    WriteMsgs(dir / "netmail", specs);
    WriteFile(dir / "velkor.cfg", "Address: 2:5020/1\nLogFile: \"velkor.log\"\nLogLevel: 5\n"
                                  "Outbound: \"outbound\"\n" +
                                      std::string(c.globals) + kRouteAll +
                                      "Action: Route Normal 2:5020/2\n");
    Run();
    EXPECT_TRUE(MsgNames(dir / "netmail").empty());
    EXPECT_EQ(Outbound(), Lines{"outbound/139c0002.out"});
    const std::string packet = ReadFile(dir / "outbound/139c0002.out");
    for (int i = 1; i <= n; ++i) {
      const std::string body = "\rmessage " + std::to_string(i) + "\r";
      EXPECT_NE(packet.find(body), std::string::npos) << i;
      // The first and last match are at the same place, so each body was packed exactly once,
      // batches or not.
      EXPECT_EQ(packet.find(body), packet.rfind(body)) << i;
    }
    Lines batches;
    for (const std::string& line : LogLines(dir / "velkor.log")) {
      const auto at = line.find("Outbound synced");
      if (at != std::string::npos) batches.push_back(line.substr(at));
    }
    // Without SyncOutbound no sync line is logged at all.
    EXPECT_EQ(batches, c.batches);
  }
}

}  // namespace
