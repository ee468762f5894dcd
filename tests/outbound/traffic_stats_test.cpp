/*
 * Checks the traffic statistics file, which holds one tab-separated line of seven fields for each
 * message sent out: time, from, to, via, incoming link, flavour and bytes. TrafficLine writes a
 * record and ParseTrafficLine reads it back. IncomingLink finds the link a message came in by.
 * RecordTraffic appends to velkor.stat in Cfg.StateDir, or in the working directory when none is
 * set, and turns the file into velkor.stat.1 once it reaches kStatisticsLimit. ReadTrafficRecords
 * reads both files, oldest first.
 */
#include "outbound/traffic_stats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "outbound_fixture.h"
#include "run/run_mode.h"

namespace {

class TrafficStatsTest : public OutboundTest {
 protected:
  void SetUp() override {
    OutboundTest::SetUp();
    // The working directory belongs to the whole process, so it is saved here and restored in
    // TearDown before the next test runs.
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    // Without StateDir: the statistics file lies in the working directory.
    Cfg.StateDir.reset();
    // With StateDir reset, the statistics file goes into the working directory; moving into the
    // temporary directory keeps it there.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(cwd_), 0);
    OutboundTest::TearDown();
  }

 private:
  // getcwd fails on a longer path, and the assertion in SetUp catches that.
  char cwd_[4096] = {};
};

TEST_F(TrafficStatsTest, LineReadsBackAndFieldsCannotBreakIt) {
  TrafficRecord r;
  r.time = 1797460275;
  r.from = "2:5020/10";
  r.to = "2:5020/52.3";
  r.via = "2:5020/50";
  r.in = "-";
  r.flavour = "crash";
  r.bytes = 123;
  const std::string line = TrafficLine(r);
  // Seven fields joined by tabs, with the newline ending the record.
  EXPECT_EQ(line, "1797460275\t2:5020/10\t2:5020/52.3\t2:5020/50\t-\tcrash\t123\n");
  TrafficRecord back;
  // The parser takes a line without its newline.
  ASSERT_TRUE(ParseTrafficLine(line.substr(0, line.size() - 1), &back));
  EXPECT_EQ(back.time, r.time);
  EXPECT_EQ(back.to, r.to);
  EXPECT_EQ(back.in, "-");
  EXPECT_EQ(back.bytes, 123);
  // A tab or line end inside a field would make two lines or eight fields.
  r.via = "a\tb\nc";
  r.from = "";
  // Tab and newline inside a field become spaces, and an empty field is written as "-", so every
  // line keeps exactly seven fields.
  EXPECT_EQ(TrafficLine(r), "1797460275\t-\t2:5020/52.3\ta b c\t-\tcrash\t123\n");

  // These are rejected: an empty line, one without tabs, six fields, eight fields, a non-numeric
  // time, a negative time, a byte count with trailing letters, and an empty byte count.
  const char* const bad[] = {
      "",
      "damaged line",
      "1797460275\t2:5020/10\t2:5020/52\t2:5020/50\t-\tcrash",
      "1797460275\t2:5020/10\t2:5020/52\t2:5020/50\t-\tcrash\t1\textra",
      "x\t2:5020/10\t2:5020/52\t2:5020/50\t-\tcrash\t1",
      "-5\t2:5020/10\t2:5020/52\t2:5020/50\t-\tcrash\t1",
      "1797460275\t2:5020/10\t2:5020/52\t2:5020/50\t-\tcrash\t12x",
      "1797460275\t2:5020/10\t2:5020/52\t2:5020/50\t-\tcrash\t",
  };
  for (const char* text : bad) EXPECT_FALSE(ParseTrafficLine(text, &back)) << text;
}

// The cases treat 2:5020/1 as this system. A message with no Via line comes from its sender, or is
// "-" when it was written here. Otherwise the link is the last readable Via that is not our own,
// and an unreadable Via is passed over.
TEST_F(TrafficStatsTest, IncomingLinkIsTheLastForeignViaOrTheSender) {
  struct Case {
    const char* what;
    const char* from;
    std::vector<std::string> vias;
    const char* link;
  } cases[] = {
      {"written here", "2:5020/1", {}, "-"},
      {"from a point of ours, no Via", "2:5020/1.5", {}, "2:5020/1.5"},
      {"straight from its sender", "2:5020/10", {}, "2:5020/10"},
      {"over two systems", "2:5020/10",
       {"\x01Via 2:5020/7 @20261201.100000.UTC binkd", "\x01Via 2:5020/8 Other 1.0"},
       "2:5020/8"},
      {"our own Via line is no link", "2:5020/10",
       {"\x01Via 2:5020/7 @20261201.100000.UTC x", "\x01Via 2:5020/1 @20261201.110000.UTC Velkor"},
       "2:5020/7"},
      {"an unreadable Via line", "2:5020/10", {"\x01Via nonsense"}, "2:5020/10"},
  };
  for (const Case& c : cases) {
    cMSG msg = Netmail(FtnAddr(2, 5020, 52, 0));
    msg.fromAddr = FtnAddr::FromText(c.from);
    for (const std::string& via : c.vias) msg.vias.Add(via);
    EXPECT_EQ(IncomingLink(msg), c.link) << c.what;
  }
}

TEST_F(TrafficStatsTest, FileIsBoundedByTurningItIntoTheOlderOne) {
  cMSG msg = Netmail(FtnAddr(2, 5020, 52, 0), "12345\r");
  // Each record counts 6 bytes, the five digits and the CR of the body.
  RecordTraffic(msg, FtnAddr(2, 5020, 50, 0), FlavourHold);
  RecordTraffic(msg, FtnAddr(2, 5020, 50, 0), FlavourHold);
  const std::vector<TrafficRecord> two = ReadTrafficRecords();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].via, "2:5020/50");
  EXPECT_EQ(two[0].flavour, "hold");
  EXPECT_EQ(two[0].bytes, 6);
  // Below the limit no older file is made.
  EXPECT_FALSE(Exists(dir / "velkor.stat.1"));

  // At the limit: the file becomes the older one, a new one is begun, and
  // the reader sees both, oldest first.
  const std::string full = std::string(kStatisticsLimit - 1, '#') + "\n";
  WriteFile(dir / "velkor.stat", full);
  WriteFile(dir / "velkor.stat.1", "replaced\n");
  RecordTraffic(msg, FtnAddr(2, 5020, 51, 0), FlavourCrash);
  EXPECT_EQ(ReadFile(dir / "velkor.stat.1"), full);
  const std::vector<TrafficRecord> after = ReadTrafficRecords();
  // The '#' line is not a record, so only the new one is read back, even though both files are
  // read.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].via, "2:5020/51");
}

TEST_F(TrafficStatsTest, FileGoesIntoTheStateDirectory) {
  std::filesystem::create_directories(dir / "state");
  Cfg.StateDir = dir / "state";
  RecordTraffic(Netmail(FtnAddr(2, 5020, 52, 0)), FtnAddr(2, 5020, 50, 0), FlavourNormal);
  EXPECT_TRUE(Exists(dir / "state/velkor.stat"));
  EXPECT_FALSE(Exists(dir / "velkor.stat"));
  EXPECT_EQ(ReadTrafficRecords().size(), 1u);
}

// The file stays open between records: each record still lands in the file
// of the state directory in force, and is there before the next one.
TEST_F(TrafficStatsTest, EachRecordLandsInTheFileOfTheStateDirectoryInForce) {
  // Each step picks a state directory and a node to send to.
  struct Step {
    const char* stateDir;  // below dir; "" for none (the working directory)
    int node;
  };
  // The steps go back to "one" after other directories, so a file handle kept open from an earlier
  // step would put a record in the wrong place.
  const Step steps[] = {{"one", 60}, {"one", 61}, {"two", 62}, {"", 63}, {"one", 64}};
  std::map<std::string, std::vector<std::string>> expected;
  for (const Step& step : steps) {
    // "." stands for the working directory, which SetUp made the temporary one.
    const std::string state = std::string(step.stateDir).empty() ? std::string(".") : dir / step.stateDir;
    std::filesystem::create_directories(state);
    if (std::string(step.stateDir).empty())
      Cfg.StateDir.reset();
    else
      Cfg.StateDir = state;
    RecordTraffic(Netmail(FtnAddr(2, 5020, step.node, 0)), FtnAddr(2, 5020, 50, 0), FlavourNormal);
    expected[state + "/velkor.stat"].push_back("2:5020/" + std::to_string(step.node));
    // Every file is checked after every step, so a record that lands in the wrong file, or is not
    // yet written, shows at once.
    for (const auto& [file, tos] : expected) {
      std::string text = ReadFile(file);
      std::vector<std::string> found;
      TrafficRecord record;
      // Each newline-ended line must parse, and its "to" field is collected.
      for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        ASSERT_TRUE(ParseTrafficLine(text.substr(at, nl - at), &record)) << file;
        found.push_back(record.to);
      }
      EXPECT_EQ(found, tos) << file << " after the record to node " << step.node;
    }
  }
}

TEST_F(TrafficStatsTest, ReadOnlyRunWritesNothing) {
  // In a dry run RecordTraffic must not create the file.
  SetRunMode(RunMode::DryRun);
  RecordTraffic(Netmail(FtnAddr(2, 5020, 52, 0)), FtnAddr(2, 5020, 50, 0), FlavourNormal);
  EXPECT_FALSE(Exists(dir / "velkor.stat"));
}

}  // namespace
