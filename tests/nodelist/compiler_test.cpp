// The compile tree built from records, and the list blocks written for it.
#include <cstring>

#include "nodelist/nodelist_compiler.h"
#include "nodelist_fixture.h"

namespace {

using Words = std::vector<std::int32_t>;

// H and R are the kind values that the expected tree words OR onto a 16-bit number, so H | 100 is
// the entry of hub 100 and R | 10 that of region 10.
constexpr std::int32_t H = EntryKind::Hub;
constexpr std::int32_t R = EntryKind::Region;

// Each test gets a fresh compiler_. Its state (current zone, current net, hub anchor, pointlist
// mode) lives on across Feed and CompileFile calls within one test, and
// PointlistModeLastsIntoTheNextFile depends on that.
class CompilerTest : public NodelistTest {
 protected:
  // Feeds records to the compiler; every one must be accepted.
  void Feed(const std::vector<std::string>& records) {
    // Records are parsed directly and no file is read, so the line number in any notice stays 0,
    // as PvtRecordInPointlistIsAPointWithANotice expects.
    for (const std::string& r : records) ASSERT_TRUE(compiler_.ParseNodelistRecord(r.c_str())) << r;
  }
  // Compiles a list file as a "Nodelist:" record would.
  bool CompileFile(const std::string& name, const std::vector<std::string>& lines, int zone = 0) {
    // Zeroing the info makes zone 0 mean no default zone and fills NName with terminators; strncpy
    // then copies at most size-1 bytes, so the last byte stays zero.
    NodelistInfo info;
    std::memset(&info, 0, sizeof info);
    std::string path = WriteList(name, lines);
    std::strncpy(info.NName, path.c_str(), sizeof info.NName - 1);
    info.Zone = zone;
    return compiler_.CompileNodelist(info);
  }
  NodelistCompiler compiler_;
};

TEST_F(CompilerTest, ExampleOfZoneHostHubAndNode) {
  Feed({"Zone,2,Z", "Host,5020,N", "Hub,100,H", ",101,N"});
  // Tree words nest as a count, then that many values, then one child block for each value in the
  // same order: {1 zone: 2, [2 nets: 2, 5020, [0 nodes], [2 nodes: H|100, 101, [0 points], [0
  // points]]]}. The zone's own net 2 is listed even with no nodes.
  EXPECT_EQ(compiler_.TreeWords(), (Words{1, 2, 2, 2, 5020, 0, 2, H | 100, 101, 0, 0}));
}

TEST_F(CompilerTest, NodeAfterZoneRecordBelongsToTheZonesOwnNet) {
  Feed({"Zone,2", ",1"});
  // A node right after a Zone record lands in the net numbered like the zone: {1 zone: 2, [1 net:
  // 2, [1 node: 1, [0 points]]]}.
  EXPECT_EQ(compiler_.TreeWords(), (Words{1, 2, 1, 2, 1, 1, 0}));
}

TEST_F(CompilerTest, RecordKindsGoIntoTheTopByte) {
  Feed({"Zone,1", "Region,10", "Host,100", ",1", "Down,2", "Hold,3", "Pvt,4", "pvt,5", "Hub,6"});
  // The nets are 1, R|10 and 100, in record order; a Host record adds no kind bit. Net 100 holds
  // six nodes in record order, lowercase pvt gets the same kind as Pvt, and six zeros follow as
  // their empty point lists.
  EXPECT_EQ(compiler_.TreeWords(), (Words{1,
                                          1,
                                          3,
                                          1,
                                          R | 10,
                                          100,
                                          0,
                                          0,
                                          6,
                                          1,
                                          EntryKind::Down | 2,
                                          EntryKind::Hold | 3,
                                          EntryKind::Pvt | 4,
                                          EntryKind::Pvt | 5,
                                          H | 6,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0}));
}

TEST_F(CompilerTest, NumbersKeepTheirLowSixteenBitsAndAllowBlanksAndSign) {
  // 65537 keeps only its low sixteen bits and becomes 1; the blanks and the plus sign parse.
  Feed({"Zone,  2", "Host,+5020", ",65537", ",-1"});
  // -1 keeps 0xFFFF and so never becomes the deleted mark.
  EXPECT_EQ(compiler_.TreeWords(), (Words{1, 2, 2, 2, 5020, 0, 2, 1, 0xFFFF, 0, 0}));
}

TEST_F(CompilerTest, ALaterRecordForTheSameNodeReplacesTheEarlierOne) {
  Feed({"Zone,2", "Host,5020", ",1", ",2", "Pvt,1"});
  // Pvt,1 appears after 2, so the replacing entry is appended to the end of the list and does not
  // take the old place of 1.
  EXPECT_EQ(compiler_.TreeWords(), (Words{1, 2, 2, 2, 5020, 0, 2, 2, EntryKind::Pvt | 1, 0, 0}));
}

TEST_F(CompilerTest, NodeListedInTwoNodelistsKeepsTheLaterEntry) {
  // B passes default zone 2 so that it may start with a Host record. A's Hold,1 is then replaced
  // by a plain 1 that lands after 2.
  ASSERT_TRUE(CompileFile("A", {"Zone,2", "Host,5020", "Hold,1", ",2"}));
  ASSERT_TRUE(CompileFile("B", {"Host,5020", ",1"}, 2));
  EXPECT_EQ(compiler_.TreeWords(), (Words{1, 2, 2, 2, 5020, 0, 2, 2, 1, 0, 0}));
}

TEST_F(CompilerTest, HubNumberListedAgainAsNodeKeepsBoth) {
  Feed({"Zone,2", "Host,5020", "Hub,100", ",100"});
  // The kind counts as part of the entry, so H|100 and the plain node 100 are two entries.
  EXPECT_EQ(compiler_.TreeWords(), (Words{1, 2, 2, 2, 5020, 0, 2, H | 100, 100, 0, 0}));
}

TEST_F(CompilerTest, RepeatedHubInALaterNodelistTakesTheFollowingNodes) {
  ASSERT_TRUE(CompileFile("A", {"Zone,2", "Host,5020", "Hub,100", ",101", "Hub,200", ",201"}));
  // B's Hub,100 finds the hub already there and adds nothing. The count of 6 is H|100, 301, 300,
  // 101, H|200 and 201; 300 and 301 end up in reverse order.
  ASSERT_TRUE(CompileFile("B", {"Host,5020", "Hub,100", ",300", ",301"}, 2));
  // Each node is put directly after the anchor hub.
  EXPECT_EQ(compiler_.TreeWords(), (Words{1, 2, 2, 2, 5020, 0, 6, H | 100, 301, 300, 101, H | 200,
                                          201, 0, 0, 0, 0, 0, 0}));
}

TEST_F(CompilerTest, HostRecordClearsTheHubAnchor) {
  // The second Hub,100 adds nothing. The second Host,5020 reselects the net and clears the anchor,
  // so ,5 is appended at the end and does not follow the hub: the count is 3.
  Feed({"Zone,2", "Host,5020", "Hub,100", ",101", "Hub,100", "Host,5020", ",5"});
  EXPECT_EQ(compiler_.TreeWords(), (Words{1, 2, 2, 2, 5020, 0, 3, H | 100, 101, 5, 0, 0, 0}));
}

TEST_F(CompilerTest, NetKeepsTheKindItWasFirstGiven) {
  // Host,50 reuses the net R|50 already made by Region,50, so both nodes go under it and the net
  // keeps the region kind.
  Feed({"Zone,2", "Region,50", ",1", "Host,50", ",2"});
  EXPECT_EQ(compiler_.TreeWords(), (Words{1, 2, 2, 2, R | 50, 0, 2, 1, 2, 0, 0}));
}

TEST_F(CompilerTest, RegionNumberedAsItsZoneMakesTheZonesNetARegion) {
  // fsxNet: "Zone,21" then "Region,21"; nodes before and after it share net 21.
  Feed({"Zone,21", ",1", "Region,21", ",2", "Host,1", ",10"});
  // {1 zone: 21, [2 nets: R|21, 1, [2 nodes: 1, 2, [0], [0]], [1 node: 10, [0]]]}. Node 1, read
  // before the Region record, sits in the same net as node 2.
  EXPECT_EQ(compiler_.TreeWords(), (Words{1, 21, 2, R | 21, 1, 2, 1, 2, 0, 0, 1, 10, 0}));
}

TEST_F(CompilerTest, PvtRecordInPointlistIsAPointWithANotice) {
  Feed({"Zone,2", "Host,4800", ",42", "Boss,2:4800/42", "Pvt,1,Point1", ",2"});
  // After Boss, Pvt,1 is stored as plain point 1 under node 42, with no Pvt kind.
  EXPECT_EQ(compiler_.TreeWords(), (Words{1, 2, 2, 2, 4800, 0, 1, 42, 2, 1, 2, 0, 0}));
  EXPECT_TRUE(HasLine(TakeLog(), "Line 0: Pvt record in pointlist, indexed as a point."));
}

TEST_F(CompilerTest, ZoneRecordOfAKnownZoneAddsNothing) {
  Feed({"Zone,2", "Host,5020", "Zone,1", "Zone,2", ",7"});
  // Zone,1 adds zone 1 and its own net 1. The repeated Zone,2 adds no zone but makes net 2
  // current, so ,7 goes to net 2 and not to net 5020.
  EXPECT_EQ(compiler_.TreeWords(), (Words{2, 2, 1, 2, 2, 5020, 1, 7, 0, 0, 1, 1, 0}));
}

TEST_F(CompilerTest, BossPointsGoUnderAListedNode) {
  // Lowercase point and boss are accepted, and Zone,3 ends pointlist mode. Node 100 gets points 1,
  // 2, 2; the ,1 after Zone,3 becomes node 1 of net 3: [1 net: 3, [1 node: 1, [0]]].
  Feed({"Zone,2", "Host,5020", ",100", "Boss,2:5020/100", ",1", "Point,2", "point,2",
        "boss,2:5020/7", ",9", "Zone,3", ",1"});
  // The repeated point is kept twice; points of the unlisted boss 7 vanish.
  EXPECT_EQ(compiler_.TreeWords(),
            (Words{2, 2, 3, 2, 2, 5020, 0, 1, 100, 3, 1, 2, 2, 0, 0, 0, 1, 3, 1, 1, 0}));
}

TEST_F(CompilerTest, PointsOfALaterReplacedBossAreNotWritten) {
  Feed({"Zone,2", "Host,5020", ",100", "Boss,2:5020/100", ",1", "Host,5020", "Hold,100"});
  // The Host record ends pointlist mode, so Hold,100 is not an error here. It replaces node 100,
  // and the point 1 under the old node is dropped.
  EXPECT_EQ(compiler_.TreeWords(), (Words{1, 2, 2, 2, 5020, 0, 1, EntryKind::Hold | 100, 0}));
}

TEST_F(CompilerTest, PointlistModeLastsIntoTheNextFile) {
  ASSERT_TRUE(CompileFile("N", {"Zone,2", "Host,5020", ",100", "Boss,2:5020/100"}));
  // File P needs no default zone because the zone, the net and the boss carry over, so ,4 becomes
  // point 4 under node 100.
  ASSERT_TRUE(CompileFile("P", {",4"}));
  EXPECT_EQ(compiler_.TreeWords(), (Words{1, 2, 2, 2, 5020, 0, 1, 100, 1, 4, 0}));
}

TEST_F(CompilerTest, EmptyTreeIsOneZeroWord) {
  // With no zones the tree is only the zone count 0.
  EXPECT_EQ(compiler_.TreeWords(), (Words{0}));
}

// Reading lines: every physical line counts, comments and empty lines are
// skipped, lines are cut at LF, CR and character 26, and long lines come in
// pieces of 509 characters.
TEST_F(CompilerTest, ReadNodelistLineSkipsCountsAndCuts) {
  std::string text =
      ";A header\r\n\r\n\r\n,1,a\r\n;S x\n,2,b\rjunk\n,3\x1a"
      "rest\r\n" +
      std::string(600, 'x') + "\r\n\x1a\r\n";
  std::string path = tmp_ / "lines";
  WriteFile(path, text);
  std::FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  struct Want {
    int length;
    std::string text;
    int line;
  };
  const std::vector<Want> wants = {
      {4, ",1,a", 4},
      {4, ",2,b", 6},
      {2, ",3", 7},
      {509, std::string(509, 'x'), 8},
      {91, std::string(91, 'x'), 9},
      {-1, "", 11},
  };
  // 510 bytes hold a 509-character piece plus its terminating zero.
  char buf[510];
  for (const Want& want : wants) {
    EXPECT_EQ(compiler_.ReadNodelistLine(f, buf, sizeof buf), want.length);
    EXPECT_EQ(std::string(buf), want.text);
    EXPECT_EQ(compiler_.LineNumber(), want.line);
  }
  std::fclose(f);
}

TEST_F(CompilerTest, CompileNodelistLogsItsProgress) {
  std::string path = tmp_ / "LIST";
  ASSERT_TRUE(CompileFile("LIST", {"Zone,2", ",1"}));
  // A compile without errors logs just these two lines.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"Compile nodelist '" + path + "'...", "Done"}));
}

TEST_F(CompilerTest, UnreadableNodelistFails) {
  NodelistInfo info;
  std::memset(&info, 0, sizeof info);
  std::string path = tmp_ / "missing";
  std::strcpy(info.NName, path.c_str());
  EXPECT_FALSE(compiler_.CompileNodelist(info));
  EXPECT_TRUE(HasLine(TakeLog(), "Unable to open nodelist '" + path + "'"));
}

// Every format error: the compile stops with the line number and the text.
struct FormatErrorCase {
  const char* name;
  int zone;  // default zone of the nodelist
  std::vector<std::string> lines;
  int line;  // line reported
  const char* text;
};

// Each FormatErrorCase runs as its own named test on a fresh fixture.
class FormatErrorTest : public CompilerTest,
                        public ::testing::WithParamInterface<FormatErrorCase> {};

TEST_P(FormatErrorTest, StopsWithLineNumberAndText) {
  const FormatErrorCase& c = GetParam();
  std::vector<std::string> lines = {";A comment line counts"};
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  lines.push_back(",999");
  EXPECT_FALSE(CompileFile("LIST", lines, c.zone));
  std::vector<std::string> log = TakeLog();
  // At least three lines: the compile start, the line-number error and the error text.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 2],
            "Error in line " + std::to_string(c.line) + ", Incorrect nodelist format.");
  EXPECT_EQ(log.back(), c.text);
  EXPECT_FALSE(HasLine(log, "Done"));
}

// kBoss switches to pointlist mode without any Zone record.
const std::string kBoss = "Boss,2:5020/1";
INSTANTIATE_TEST_SUITE_P(
    AllTexts, FormatErrorTest,
    ::testing::Values(
        FormatErrorCase{"BossWithPoint", 0, {"Boss,2:5020/1.1"}, 2, "Bad BOSS record"},
        FormatErrorCase{"BossWithWildcard", 0, {"Boss,2:5020/*"}, 2, "Bad BOSS record"},
        FormatErrorCase{
            "HubInPointlist", 0, {"Zone,2", kBoss, "Hub,1"}, 4, "HUB record in pointlist!"},
        FormatErrorCase{"HubWithoutZone", 0, {"Hub,1"}, 2, "HUB record without Zone record!"},
        FormatErrorCase{"HubWithoutNet", 2, {"", "Hub,1"}, 3, "Node record without HOST!"},
        FormatErrorCase{
            "HoldInPointlist", 0, {kBoss, "Hold,1"}, 3, "Node or point with HOLD flag!"},
        FormatErrorCase{"HoldWithoutZone", 0, {"Hold,1"}, 2, "HOLD record without Zone record!"},
        FormatErrorCase{"DownInPointlist", 0, {kBoss, "Down,1"}, 3, "DOWN record in pointlist!"},
        FormatErrorCase{"DownWithoutZone", 0, {"Down,1"}, 2, "Node record without HOST!"},
        FormatErrorCase{"PvtWithoutZone", 0, {"Pvt,1"}, 2, "Node record without HOST!"},
        FormatErrorCase{"NodeWithoutZone", 0, {",1"}, 2, "Node record without HOST!"},
        FormatErrorCase{"NodeWithDefaultZoneOnly", 2, {",1"}, 2, "Node record without HOST!"},
        FormatErrorCase{
            "PointOutsidePointlist", 0, {"Zone,2", "Point,1"}, 3, "POINT record not in pointlist!"},
        FormatErrorCase{"ZoneInLowerCase", 0, {"zone,2"}, 2, "Unknown format!"},
        FormatErrorCase{"HostInLowerCase", 2, {"host,5020"}, 2, "Unknown format!"},
        FormatErrorCase{"OtherH", 2, {"Hxx,1"}, 2, "Unknown format!"},
        FormatErrorCase{"OtherP", 2, {"Pa,1"}, 2, "Unknown format!"},
        FormatErrorCase{"ShortH", 2, {"H"}, 2, "Unknown format!"},
        FormatErrorCase{"Blank", 2, {" ,1"}, 2, "Unknown format!"},
        FormatErrorCase{"LongLinePiece",
                        0,
                        {"Zone,2", "Host,1," + std::string(600, 'x')},
                        4,
                        "Unknown format!"}),
    [](const ::testing::TestParamInfo<FormatErrorCase>& info) { return info.param.name; });

TEST_F(CompilerTest, RegionOrHostWithoutZoneIsOneLineWithoutNumber) {
  for (const char* record : {"Region,50", "Host,5020"}) {
    // A new compiler for each record, so nothing from a previous record can supply a zone; the
    // error is one log line with no line number.
    NodelistCompiler compiler;
    EXPECT_FALSE(compiler.ParseNodelistRecord(record));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{
                             "Error: You must define default Zone for Regional and Network "
                             "verisons of nodelist."}))
        << record;
  }
}

TEST_F(CompilerTest, DefaultZoneAllowsANetSegment) {
  ASSERT_TRUE(CompileFile("SEG", {"Host,5020", ",1"}, 2));
  // With default zone 2 the segment compiles, and zone 2 still gets its own empty net 2 before net
  // 5020.
  EXPECT_EQ(compiler_.TreeWords(), (Words{1, 2, 2, 2, 5020, 0, 1, 1, 0}));
}

}  // namespace
