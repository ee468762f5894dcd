// The sysop's views with the real binary: the outbound status ("-s", its
// JSON for monitors and its exit status), where mail to an address would go
// ("-r", against what a run does with the same message), the dry run
// narrowed to one message, and the traffic statistics ("-S", its table and
// its page, opened in a real headless browser).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/rules_e2e_fixture.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A process id that existed a moment ago and is gone now.
long DeadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return static_cast<long>(child);
}

// Sets a file's modification time to seconds before now.
void Age(const fs::path& path, long seconds) {
  const std::time_t t = std::time(nullptr) - seconds;
  struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Every entry below a directory with its bytes and modification time.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> shot;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    shot[rel] = e.is_directory() ? std::string("<dir>")
                                 : std::to_string(fs::last_write_time(e.path())
                                                      .time_since_epoch()
                                                      .count()) +
                                       ":" + ReadFile(e.path());
  }
  return shot;
}

const char* const kNodeConfig =
    "Outbound: \"outbound\"\n"
    "ScanDir: \"net\"\n"
    "Mask: * * * 2:5020/52 * *\nAction: Route Crash 2:5020/50\n"
    "Mask: * * * 2:5020/99 * *\nAction: Route Hold %\n";

class SysopViewsTest : public RulesE2eTest {
 protected:
  RunResult Peer(const std::vector<std::string>& args) {
    std::vector<std::string> all = {SharedDir() + "/peers/mkpkt.py"};
    all.insert(all.end(), args.begin(), args.end());
    RunOptions options{dir_.path()};
    return RunProgram("/usr/bin/python3", all, options);
  }

  // An outbound with mail from Velkor and from a peer's packet writer, and
  // the troubles a sysop meets: a foreign and a stale flag, a null packet,
  // a flow line whose file is gone, a temporary file left behind.
  void BusyOutbound() {
    Dirs({"net", "outbound", "outbound/139c0032.pnt", "outbound.001", "files"});
    for (int i = 1; i <= 2; ++i) {
      MsgSpec m;
      m.from = "2:5020/1";
      m.to = "2:5020/52";
      m.subject = "to 52 #" + std::to_string(i);
      m.attr = kAttrPvt | kAttrLocal;
      WriteMsg(dir_ / "net", i, m);
    }
    Config(kNodeConfig);
    RunResult routed = Run();
    ASSERT_EQ(routed.status, 0) << routed.out;
    ASSERT_TRUE(Exists(dir_ / "outbound/139c0032.cut")) << routed.out;

    // The peer's packets: two messages on hold for 2:5020/52, one for a point.
    for (const char* subject : {"first", "second"}) {
      RunResult r = Peer({"outbound/139c0034.hut", "--append", "--from", "2:5020/1", "--to",
                          "2:5020/52", "--subject", subject, "--text", "peer text"});
      ASSERT_EQ(r.status, 0) << r.err;
    }
    RunResult r = Peer({"outbound/139c0032.pnt/00000007.out", "--from", "2:5020/1", "--to",
                        "2:5020/50.7", "--subject", "point", "--text", "x"});
    ASSERT_EQ(r.status, 0) << r.err;
    WriteFile(dir_ / "outbound/139c0034.bsy", "binkd\n");
    WriteFile(dir_ / "outbound/139c003c.bsy",
              "Velkor " + std::to_string(DeadPid()) + " on " + HostName() + "\n");
    WriteFile(dir_ / "outbound/139c003c.out", "");
    WriteFile(dir_ / "outbound/139c003c.out.tmp", "half");
    WriteFile(dir_ / "files/here.zip", "12345");
    const std::string files = dir_ / "files";
    WriteFile(dir_ / "outbound/139c0032.clo",
              "#" + files + "/here.zip\n^" + files + "/gone.zip\n~" + files + "/sent.zip\n" +
                  files + "/<b>\x1b[31m\xff.zip\n");
    WriteFile(dir_ / "outbound.001/01180005.flo", "");
    Age(dir_ / "outbound/139c0034.hut", 2 * 86400 + 3600);
    Age(dir_ / "outbound/139c0034.bsy", 600);
  }

  // The JSON of "-s --json" read by Python's json module, as lines:
  // "LINK address messages bytes packets flavours flag null missing temps stuck"
  // and one "FILE flow-line-file exists" per flow line, "TOTAL ..." at the end.
  Lines ParseStatusJson(const std::string& json) {
    WriteFile(dir_ / "status.json", json);
    const std::string script =
        "import json,sys\n"
        "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
        "for l in d['links']:\n"
        "  f=l['flag']\n"
        "  print('LINK',l['address'],l['messages'],l['bytes'],len(l['packets']),"
        "'+'.join(l['flavours']) or '-',f['holder'] if f else '-',l['null_packets'],"
        "l['missing_files'],len(l['temporaries']),l['stuck'])\n"
        "  for fl in l['flows']:\n"
        "    for x in fl['lines']: print('FILE',ascii(x['prefix']+x['file'].split('/')[-1]),"
        "x['exists'],x['sent'])\n"
        "t=d['totals']\n"
        "print('TOTAL',t['links'],t['packets'],t['messages'],t['null_packets'],"
        "t['stale_flags'],t['foreign_flags'],t['stuck_links'],d['stuck'])\n";
    RunResult r = RunProgram("/usr/bin/python3", {"-c", script, "status.json"}, {dir_.path()});
    EXPECT_EQ(r.status, 0) << r.err << json;
    return SplitLines(r.out);
  }
};

TEST_F(SysopViewsTest, StatusShowsEachLinkWithItsTroublesAndChangesNothing) {
  BusyOutbound();
  const auto before = Snapshot(dir_.path());
  RunResult r = Run({"-s"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;  // the hold packet waits for two days
  EXPECT_EQ(Snapshot(dir_.path()), before);
  const char* const expected[] = {
      "Outbound 'outbound/', stuck after 1d 00h\n",
      "\n1:280/5  outbound.001/01180005\n  flow   01180005.flo  normal, poll, ",
      "\n2:5020/50.7  outbound/139c0032.pnt/00000007\n"
      "  packet 00000007.out  normal, 1 message, ",
      "\n2:5020/50  outbound/139c0032\n  packet 139c0032.cut  crash, 2 messages, ",
      "         #" ,
      "/here.zip  5 bytes\n",
      "/gone.zip  MISSING\n",
      "/sent.zip  sent\n",
      "/<b>?[31m",  // a control character never reaches the terminal
      "  => 2 messages, ",
      "3 files (2 missing)",
      "\n2:5020/52  outbound/139c0034\n  packet 139c0034.hut  hold, 2 messages, ",
      "  flag   139c0034.bsy  foreign, 10m old\n",
      "; oldest 2d 01h; STUCK\n",
      "\n2:5020/60  outbound/139c003c\n  packet 139c003c.out  normal, null packet, ",
      "  flag   139c003c.bsy  stale, process ",
      "  temp   139c003c.out.tmp  left behind\n",
      "Total: 5 links, 4 packets, 5 messages, ",
      "1 null packet, 1 temporary file; flags: 1 foreign, 0 live, 1 stale; 2 links stuck\n",
  };
  for (const char* part : expected) EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;
  EXPECT_FALSE(Has(r.out, "\x1b")) << r.out;
  // The report is the only thing on the standard output: no banner.
  EXPECT_EQ(r.out.rfind("Outbound '", 0), 0u) << r.out;
}

TEST_F(SysopViewsTest, StatusJsonIsParsedByAJsonParserWithForeignNamesAsData) {
  BusyOutbound();
  RunResult r = Run({"-s", "--json"});
  EXPECT_EQ(r.status, 1) << r.err;
  const Lines parsed = ParseStatusJson(r.out);
  const Lines expected = {
      "LINK 1:280/5 0 0 0 normal - 0 0 0 False",
      "LINK 2:5020/50 2 " + std::to_string(fs::file_size(dir_ / "outbound/139c0032.cut")) +
          " 1 crash - 0 2 0 False",
      "FILE '#here.zip' True False",
      "FILE '^gone.zip' False False",
      "FILE '~sent.zip' False True",
      // The escape character and the byte that is no UTF-8 arrive as data.
      "FILE '<b>\\x1b[31m\\ufffd.zip' False False",
      "LINK 2:5020/50.7 1 " + std::to_string(fs::file_size(dir_ /
                                                            "outbound/139c0032.pnt/00000007.out")) +
          " 1 normal - 0 0 0 False",
      "LINK 2:5020/52 2 " + std::to_string(fs::file_size(dir_ / "outbound/139c0034.hut")) +
          " 1 hold foreign 0 0 0 True",
      "LINK 2:5020/60 0 0 1 normal stale 1 0 1 True",
      "TOTAL 5 4 5 1 1 1 2 True",
  };
  EXPECT_EQ(parsed, expected) << r.out;
}

TEST_F(SysopViewsTest, ExitStatusTellsAMonitorWhetherSomethingIsStuck) {
  struct Case {
    const char* what;
    const char* setting;
    long packet_age;
    const char* flag;  // "" none, "stale", "foreign"
    long flag_age;
    int status;
  } cases[] = {
      {"fresh mail", "", 60, "", 0, 0},
      {"mail older than the default day", "", 25 * 3600, "", 0, 1},
      {"the same mail within a longer setting", "MaxOutboundAge: 72\n", 25 * 3600, "", 0, 0},
      {"mail older than a shorter setting", "MaxOutboundAge: 1\n", 2 * 3600, "", 0, 1},
      {"a stale flag however young", "", 60, "stale", 1, 1},
      {"a mailer's flag held a moment", "", 60, "foreign", 60, 0},
      {"a mailer's flag held for two days", "", 60, "foreign", 2 * 86400, 1},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_ / "outbound");
    Dirs({"outbound"});
    Config(std::string(c.setting) + "Outbound: \"outbound\"\n");
    WriteFile(dir_ / "outbound/139c0032.out", "");
    Age(dir_ / "outbound/139c0032.out", c.packet_age);
    if (std::string(c.flag) == "stale")
      WriteFile(dir_ / "outbound/139c0032.bsy",
                "Velkor " + std::to_string(DeadPid()) + " on " + HostName() + "\n");
    if (std::string(c.flag) == "foreign") WriteFile(dir_ / "outbound/139c0032.bsy", "mailer");
    if (*c.flag) Age(dir_ / "outbound/139c0032.bsy", c.flag_age);
    RunResult r = Run({"-s"});
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
  }
}

TEST_F(SysopViewsTest, StatusWithoutAnOutboundIsAnError) {
  Config("");
  RunResult r = Run({"-s"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(Has(r.err, "Outbound directory not specified.")) << r.err;
}

// A node with a nodelist and three blocks: the question about 2:5020/52
// must be answered as the dry run and the real run treat the same message.
class RouteQuestionTest : public RulesE2eTest {
 protected:
  void Node() {
    Dirs({"net", "other", "outbound", "archive"});
    WriteFile(dir_ / "nodelist.001",
              ";A test nodelist\r\n"
              "Zone,2,Europe,Somewhere,Zone_Coord,-Unpublished-,300,CM\r\n"
              "Region,50,Russia,Moscow,Region_Coord,-Unpublished-,300,CM\r\n"
              "Host,5020,Moscow,Moscow,Host_Sysop,-Unpublished-,300,CM\r\n"
              ",1,Our_Node,Moscow,Sysop,-Unpublished-,300,CM\r\n"
              "Hub,50,The_Hub,Moscow,Hub_Sysop,-Unpublished-,300,CM\r\n"
              ",52,Node_52,Moscow,Node_Sysop,-Unpublished-,300,CM\r\n");
    Config(
        "Outbound: \"outbound\"\nNodelist: \"nodelist.001\"\nIndexFile: \"velkor.ndl\"\n"
        "ScanDir: \"other\"\n"
        "Mask: * * * 1:*/* * *\nAction: Delete\n"
        "ScanDir: \"net\"\n"
        "Mask: * * * 2:5020/99 * *\nAction: Route Hold %\n"
        "*Mask: * * * * \"keep*\" *\nAction: Copy \"archive\"\n"
        "Mask: * * * # * *\nAction: Route Crash 2:5020/50\n");
  }

  // The trace lines of the rules ("  rule ...", "    actions: ...",
  // "   would route ...").
  static Lines RuleLines(const std::string& out) {
    Lines rules;
    for (const std::string& line : SplitLines(out)) {
      if (line.rfind("  rule ", 0) == 0 || line.rfind("    actions: ", 0) == 0 ||
          line.rfind("    not ", 0) == 0 || line.rfind("   would route ", 0) == 0)
        rules.push_back(line);
    }
    return rules;
  }
};

TEST_F(RouteQuestionTest, AnswerMatchesTheDryRunAndTheRealRunOfTheSameMessage) {
  Node();
  RunResult q = Run({"-r", "2:5020/52", "--from-name", "Ivan <Petrov>", "--subject", "keep me"});
  ASSERT_EQ(q.status, 0) << q.out << q.err;
  const char* const expected[] = {
      "Netmail from \"Ivan <Petrov>\" 2:5020/1 to \"Sysop\" 2:5020/52 subject \"keep me\"\n",
      "\nBlock 1: ScanDir 'other/'\n  rule 1 (ScanDir 'other/'), mask list 1: no mask matched\n"
      "    not Mask: \"*\" *:*/*.* \"*\" 1:*/* \"*\" *\n",
      "\nBlock 2: ScanDir 'net/'\n",
      "  rule 2 (ScanDir 'net/'), mask list 2 matched by *Mask: \"*\" *:*/*.* \"*\" *:*/*.* "
      "\"keep*\" *\n    actions: Copy\n",
      "Copy msg the message in net/ to archive/\n   would write a new message to archive/\n",
      "  rule 2 (ScanDir 'net/'), mask list 3 matched by Mask:",
      "    actions: Route Crash 2:5020/50\n",
      "   would route to 2:5020/52 via 2:5020/50 as .cut into outbound/139c0032.cut\n",
      "\nNodelist answers for 2:5020/52:\n  listed\n  hub:    2:5020/50\n"
      "  host:   2:5020/0\n  region: 2:50/0\n",
  };
  for (const char* part : expected) EXPECT_TRUE(Has(q.out, part)) << part << "\n" << q.out;
  EXPECT_EQ(ListDir(dir_ / "outbound"), Lines{});
  EXPECT_EQ(Names("archive"), Files{});

  // The same message in the block's base: the dry run traces the same rules.
  MsgSpec m;
  m.from_name = "Ivan <Petrov>";
  m.from = "2:5020/1";
  m.to = "2:5020/52";
  m.subject = "keep me";
  m.attr = kAttrPvt | kAttrLocal;
  WriteMsg(dir_ / "net", 1, m);
  RunResult dry = Run({"-d"});
  ASSERT_EQ(dry.status, 0) << dry.out;
  Lines question_rules = RuleLines(q.out);
  // Block 1 saw the question's message only: its base holds nothing.
  question_rules.erase(question_rules.begin(), question_rules.begin() + 2);
  EXPECT_EQ(RuleLines(dry.out), question_rules) << dry.out << "\n---\n" << q.out;

  // And the real run puts it where the answer said.
  RunResult real = Run();
  ASSERT_EQ(real.status, 0) << real.out;
  EXPECT_TRUE(Exists(dir_ / "outbound/139c0032.cut"));
  EXPECT_EQ(Names("archive"), Files{"1.msg"});
}

TEST_F(RouteQuestionTest, AnswersForUnlistedAddressesAndBadQuestions) {
  Node();
  RunResult r = Run({"-r", "2:5020/77", "--from", "2:5020/1.5", "--to-name", "Somebody"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "Netmail from \"Sysop\" 2:5020/1.5 to \"Somebody\" 2:5020/77")) << r.out;
  EXPECT_TRUE(Has(r.out, "mask list 3: no mask matched\n    not Mask: \"*\" *:*/*.* \"*\" "
                         "#:#/#.# \"*\" *\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "\nNodelist answers for 2:5020/77:\n  not listed\n  hub:    none\n"
                         "  host:   2:5020/0\n  region: 2:50/0\n"))
      << r.out;
  for (const char* bad : {"nonsense", "2:5020/*"}) {
    RunResult b = Run({"-r", bad});
    EXPECT_EQ(b.status, 255) << bad;
    EXPECT_TRUE(Has(b.err, std::string("Invalid address '") + bad + "'.")) << b.err;
  }
}

TEST_F(RouteQuestionTest, DryRunNarrowedToOneMessageOrOneAddress) {
  Node();
  const char* const to[] = {"2:5020/52", "2:5020/99", "2:5020/52"};
  for (int i = 1; i <= 3; ++i) {
    MsgSpec m;
    m.from = "2:5020/1";
    m.to = to[i - 1];
    m.subject = "message " + std::to_string(i);
    m.attr = kAttrPvt | kAttrLocal;
    WriteMsg(dir_ / "net", i, m);
  }
  struct Case {
    const char* operand;
    std::vector<int> shown;
  } cases[] = {
      {"2", {2}},
      {"2:5020/52", {1, 3}},
      {"2:5020/*", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    RunResult r = Run({"-d", c.operand});
    EXPECT_EQ(r.status, 0) << r.out;
    for (int i = 1; i <= 3; ++i) {
      const bool wanted = std::find(c.shown.begin(), c.shown.end(), i) != c.shown.end();
      const std::string header = "Message net/" + std::to_string(i) + ".msg from";
      EXPECT_EQ(Has(r.out, header), wanted) << c.operand << " " << i << "\n" << r.out;
    }
    // The others are walked all the same, without a line on the screen.
    for (const char* address : {"2:5020/52", "2:5020/99"}) {
      bool wanted = false;
      for (int i : c.shown) wanted = wanted || std::string(to[i - 1]) == address;
      EXPECT_EQ(Has(r.out, std::string("Route message from 2:5020/1 to ") + address), wanted)
          << c.operand << "\n" << r.out;
    }
    EXPECT_TRUE(Has(r.out, "Summary: 3 scanned")) << r.out;
  }
  RunResult only2 = Run({"-d", "2"});
  EXPECT_TRUE(Has(only2.out, "   would route to 2:5020/99 via 2:5020/99 as .hut into "
                             "outbound/139c0063.hut\n"))
      << only2.out;
  EXPECT_FALSE(Has(only2.out, "139c0032")) << only2.out;
  for (const char* bad : {"0", "x"}) {
    RunResult b = Run({"-d", bad});
    EXPECT_EQ(b.status, 255) << bad;
    EXPECT_TRUE(Has(b.err, std::string("Invalid message number or address '") + bad + "'."))
        << b.err;
  }
}

// Statistics: the lines routed messages add, the table per link and day,
// and the page.
class StatisticsTest : public RulesE2eTest {
 protected:
  static std::string Day(long days_ago) {
    const std::time_t t = std::time(nullptr) - days_ago * 86400;
    std::tm utc{};
    gmtime_r(&t, &utc);  // the binary runs with TZ=UTC
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &utc);
    return buf;
  }
  static std::string Line(long days_ago, const std::string& via, const std::string& in,
                          long bytes) {
    return std::to_string(std::time(nullptr) - days_ago * 86400) + "\t2:5020/10\t2:5020/52\t" +
           via + "\t" + in + "\tcrash\t" + std::to_string(bytes) + "\n";
  }

  // Two messages routed by a real run today (one came in over 2:5020/7,
  // one was written here), and older lines with a damaged one between.
  void Traffic() {
    Dirs({"net", "outbound"});
    MsgSpec in;
    in.from = "2:5020/10";
    in.to = "2:5020/52";
    in.body = {"1234567890"};
    in.vias = {"2:5020/7 @20261201.100000.UTC binkd"};
    WriteMsg(dir_ / "net", 1, in);
    MsgSpec local;
    local.from = "2:5020/1";
    local.to = "2:5020/52";
    local.body = {"12345"};
    local.attr = kAttrPvt | kAttrLocal;
    WriteMsg(dir_ / "net", 2, local);
    Config(kNodeConfig);
    RunResult r = Run();
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string today = ReadFile(dir_ / "velkor.stat");
    WriteFile(dir_ / "velkor.stat.1", Line(1, "2:5020/50", "2:5020/7", 100) +
                                          "damaged line\n" + Line(2, "2:5020/7", "-", 40) +
                                          Line(30, "2:5020/50", "-", 999));
    WriteFile(dir_ / "velkor.stat", Line(1, "2:5020/50", "<script>alert(1)</script>", 7) + today);
  }
};

TEST_F(StatisticsTest, EveryRoutedMessageAddsOneLine) {
  Dirs({"net", "outbound"});
  MsgSpec m;
  m.from = "2:5020/10";
  m.to = "2:5020/52";
  m.body = {"1234567890"};
  m.vias = {"2:5020/7 @20261201.100000.UTC binkd", "2:5020/8 @20261201.110000.UTC binkd"};
  WriteMsg(dir_ / "net", 1, m);
  Config(kNodeConfig);
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(Run().status, 0);
  const Lines lines = SplitLines(ReadFile(dir_ / "velkor.stat"));
  ASSERT_EQ(lines.size(), 1u);
  const auto tab = lines[0].find('\t');
  const long long time = std::stoll(lines[0].substr(0, tab));
  EXPECT_GE(time, before);
  EXPECT_LE(time, std::time(nullptr));
  // The body "1234567890\r" is 11 bytes; the last Via line before ours
  // names the link it came in from.
  EXPECT_EQ(lines[0].substr(tab), "\t2:5020/10\t2:5020/52\t2:5020/50\t2:5020/8\tcrash\t11");
  // A dry run adds nothing.
  WriteMsg(dir_ / "net", 2, m);
  ASSERT_EQ(Run({"-d"}).status, 0);
  EXPECT_EQ(SplitLines(ReadFile(dir_ / "velkor.stat")).size(), 1u);
}

TEST_F(StatisticsTest, TablePerLinkAndDayOfTheLastDays) {
  Traffic();
  RunResult r = Run({"-S", "7"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string head = "Traffic from " + Day(6) + " to " + Day(0) + "\n";
  EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
  auto row = [](const std::string& link, const std::string& day, int om, int ob, int im,
                int ib) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%-20s%-12s%9d%12d%9d%12d\n", link.c_str(), day.c_str(), om,
                  ob, im, ib);
    return std::string(buf);
  };
  const std::string expected[] = {
      row("2:5020/50", Day(1), 2, 107, 0, 0),
      row("2:5020/50", Day(0), 2, 17, 0, 0),
      row("", "total", 2 + 2, 124, 0, 0),
      row("2:5020/7", Day(2), 1, 40, 0, 0),
      row("2:5020/7", Day(1), 0, 0, 1, 100),
      row("2:5020/7", Day(0), 0, 0, 1, 11),
      row("<script>alert(1)</script>", Day(1), 0, 0, 1, 7),
      row("All links", "", 5, 164, 3, 118),
  };
  for (const std::string& part : expected) EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;
  // Older than the period, or damaged: not counted.
  EXPECT_FALSE(Has(r.out, "999")) << r.out;
  RunResult bad = Run({"-S", "0"});
  EXPECT_EQ(bad.status, 255);
  EXPECT_TRUE(Has(bad.err, "Invalid number of days '0' (1 to 3660).")) << bad.err;
}

TEST_F(StatisticsTest, PageIsStaticAndABrowserShowsTheNumbers) {
  Traffic();
  RunResult r = Run({"-S", "7", "--html", "traffic.html"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string page = ReadFile(dir_ / "traffic.html");
  // No script and no event handler, whatever the statistics file holds.
  EXPECT_FALSE(Has(page, "<script")) << page;
  EXPECT_FALSE(Has(page, " on")) << page;
  EXPECT_TRUE(Has(page, "&lt;script&gt;alert(1)&lt;/script&gt;")) << page;
  EXPECT_TRUE(Has(page, "default-src 'none'")) << page;

  RunResult dom = RunProgram(SourceDir() + "/scripts/browser.sh", {"traffic.html"}, {dir_.path()});
  if (dom.status == 3) GTEST_SKIP() << "no headless browser on this machine: " << dom.err;
  ASSERT_EQ(dom.status, 0) << dom.err;
  const std::string& d = dom.out;
  // The browser built the table and the charts from the file's numbers.
  EXPECT_TRUE(Has(d, "<td class=\"link\">2:5020/50</td><td class=\"day\">" + Day(1) +
                         "</td><td>2</td><td>107</td><td>0</td><td>0</td>"))
      << d;
  EXPECT_TRUE(Has(d, "<td class=\"link\">2:5020/7</td><td class=\"day\">" + Day(0) +
                         "</td><td>0</td><td>0</td><td>1</td><td>11</td>"))
      << d;
  EXPECT_TRUE(Has(d, "<h2>2:5020/50</h2>\n<p>4 messages (124 bytes) out, 0 messages (0 bytes) "
                     "in.</p>"))
      << d;
  EXPECT_TRUE(Has(d, "data-day=\"" + Day(0) + "\"")) << d;
  EXPECT_TRUE(Has(d, "<text class=\"n out-n\" data-day=\"" + Day(1) + "\"")) << d;
  EXPECT_TRUE(Has(d, ">2</text>")) << d;
  EXPECT_TRUE(Has(d, "<title>" + Day(2) + ": 1 out</title>")) << d;
  // The hostile name stayed text: the browser made no script element of it.
  EXPECT_FALSE(Has(d, "<script")) << d;
  EXPECT_TRUE(Has(d, "&lt;script&gt;alert(1)&lt;/script&gt;")) << d;
}

}  // namespace
