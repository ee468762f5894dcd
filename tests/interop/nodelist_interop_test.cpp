// Velkor's nodelist answers beside those of an independent indexer
// (crashlist and crashgetnode from Debian's CrashMail), on real lists.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "nodelist/node_lists.h"
#include "run/log_stream.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "support/file_util.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

std::string RealData(const std::string& name) {
  return SharedDir() + "/data/real/" + name;
}

// One node of a list, as a plain reading of its records gives it.
struct ListedNode {
  int zone, net, node;
  std::string keyword;
};

// Reads the node records of a nodelist without the compiler: the zone, net
// and node of every record, and the keyword it was written with.
std::vector<ListedNode> ReadNodes(const std::string& path, int zone) {
  std::vector<ListedNode> nodes;
  int net = zone;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\x1a')) line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    std::string keyword = line.substr(0, line.find(','));
    int number = std::atoi(line.c_str() + keyword.size() + 1);
    if (keyword == "Zone") {
      zone = net = number;
    } else if (keyword == "Region" || keyword == "Host") {
      net = number;
    } else {
      nodes.push_back({zone, net, number, keyword});
    }
  }
  return nodes;
}

// Points of a Boss pointlist: boss address text and point number.
std::vector<std::pair<std::string, int>> ReadPoints(const std::string& path) {
  std::vector<std::pair<std::string, int>> points;
  std::string boss;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\x1a')) line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    std::string keyword = line.substr(0, line.find(','));
    if (keyword == "Boss")
      boss = line.substr(5);
    else
      points.push_back({boss, std::atoi(line.c_str() + keyword.size() + 1)});
  }
  return points;
}

std::string Text(int zone, int net, int node) {
  return std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
}

std::string DirOf(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

// crashgetnode's answer per address: empty when unlisted, else kind,
// region and hub.
struct PeerAnswer {
  bool listed = false;
  std::string kind;
  int region = 0, hub = 0;
};

std::map<std::string, PeerAnswer> AskCrashlist(const std::string& scratch,
                                               const std::vector<std::string>& lists,
                                               const std::vector<std::string>& addresses,
                                               const std::string& zone) {
  std::vector<std::string> args = {"--scratch", scratch};
  if (!zone.empty()) args.insert(args.end(), {"--zone", zone});
  args.insert(args.end(), lists.begin(), lists.end());
  args.push_back("--");
  args.insert(args.end(), addresses.begin(), addresses.end());
  RunOptions options;
  options.cwd = DirOf(scratch);
  options.timeout_seconds = 600;
  RunResult run = RunProgram(SharedDir() + "/peers/crashlist.sh", args, options);
  EXPECT_EQ(run.status, 0) << run.err;
  std::map<std::string, PeerAnswer> answers;
  for (const std::string& line : SplitLines(run.out)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string part; std::getline(fields, part, '\t');) f.push_back(part);
    if (f.size() < 3 || f[0] != "NODE") continue;
    PeerAnswer a;
    a.listed = f[2] == "listed";
    if (a.listed && f.size() >= 6) {
      a.kind = f[3];
      a.region = std::atoi(f[4].c_str());
      a.hub = std::atoi(f[5].c_str());
    }
    answers[f[1]] = a;
  }
  return answers;
}

class NodelistInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    Log.SetThreshold(0);
    NodeLists::SetIndexFile(tmp_ / "velkor.ndl");
  }
  void TearDown() override { ResetRunState(); }
  void Add(const std::string& path, int zone) {
    std::string error;
    ASSERT_EQ(NodeLists::Add(path, zone, &error), 0) << error;
  }
  TempDir tmp_;
};

// Listed nodes, unlisted nodes of listed nets, nets and zones that do not
// exist, and net addresses, drawn from the 1996 FidoNet list.
TEST_F(NodelistInteropTest, ListedAnswersAgreeWithCrashgetnode) {
  const std::string list = RealData("nodelists/NODELIST.362");
  Add(list, kNoZoneGiven);
  ASSERT_TRUE(NodeLists::Load());

  std::vector<ListedNode> nodes = ReadNodes(list, 0);
  ASSERT_GT(nodes.size(), 30000u);
  std::set<std::tuple<int, int, int>> present;
  std::set<std::pair<int, int>> nets;
  for (const ListedNode& n : nodes) {
    present.insert({n.zone, n.net, n.node});
    nets.insert({n.zone, n.net});
  }
  std::map<std::string, std::string> keyword;  // address -> record keyword
  std::vector<std::string> addresses;
  for (std::size_t i = 0; i < nodes.size(); i += 300) {
    const ListedNode& n = nodes[i];
    std::string a = Text(n.zone, n.net, n.node);
    addresses.push_back(a);
    keyword[a] = n.keyword;
    // An unlisted node of the same net, and the net's own address.
    int free_node = n.node + 1;
    while (present.count({n.zone, n.net, free_node})) ++free_node;
    addresses.push_back(Text(n.zone, n.net, free_node));
    if (i % 1200 == 0) addresses.push_back(Text(n.zone, n.net, 0));
  }
  for (int zone = 1; zone <= 8; ++zone)
    for (int net : {9, 777, 4999, 32000}) {
      if (nets.count({zone, net})) continue;
      addresses.push_back(Text(zone, net, 1));
    }
  std::map<std::string, PeerAnswer> peer = AskCrashlist(tmp_ / "crashlist", {list}, addresses, "");
  ASSERT_EQ(peer.size(), std::set<std::string>(addresses.begin(), addresses.end()).size());

  int compared = 0, via_compared = 0;
  for (const std::string& a : addresses) {
    FtnAddr addr = FtnAddr::FromText(a);
    bool ours = NodeLists::Lookup(addr) != -1;
    const PeerAnswer& theirs = peer[a];
    // crashlist does not index Down records.
    if (keyword[a] == "Down") {
      EXPECT_TRUE(ours) << a;
      EXPECT_FALSE(theirs.listed) << a;
      continue;
    }
    EXPECT_EQ(ours, theirs.listed) << a;
    ++compared;
    if (!theirs.listed || ComponentNumber(addr.node) == 0) continue;
    // The hub and the region crashgetnode names hold the node for us too.
    FtnAddr hub(addr.zone, addr.net, theirs.hub, 0);
    EXPECT_TRUE(NodeLists::RoutedVia(addr, hub)) << a << " via hub " << theirs.hub;
    if (theirs.region != 0) {
      FtnAddr region(addr.zone, theirs.region, 0, 0);
      EXPECT_TRUE(NodeLists::RoutedVia(addr, region)) << a << " via region " << theirs.region;
    }
    ++via_compared;
  }
  EXPECT_GT(compared, 200);
  EXPECT_GT(via_compared, 80);
}

// Points of the Moscow pointlist under the 2004 segment of its net.
TEST_F(NodelistInteropTest, PointAnswersAgreeWithCrashgetnode) {
  const std::string segment = RealData("nodelists/NET5020.NDL");
  const std::string points = RealData("pointlists/PNT5020.NDL");
  Add(segment, 2);
  Add(points, kNoZoneGiven);
  ASSERT_TRUE(NodeLists::Load());
  NodelistCfg.CheckPointsMode = 1;

  std::vector<std::string> addresses;
  std::set<std::string> bosses;
  std::vector<std::pair<std::string, int>> listed = ReadPoints(points);
  ASSERT_EQ(listed.size(), 765u);
  for (std::size_t i = 0; i < listed.size(); i += 9) {
    addresses.push_back(listed[i].first + "." + std::to_string(listed[i].second));
    bosses.insert(listed[i].first);
  }
  for (const std::string& boss : bosses) addresses.push_back(boss + ".9999");
  // Points of nodes that have none in the pointlist.
  std::vector<ListedNode> nodes = ReadNodes(segment, 2);
  for (std::size_t i = 0; i < nodes.size(); i += 40)
    if (nodes[i].keyword != "Down")
      addresses.push_back(Text(2, nodes[i].net, nodes[i].node) + ".1");

  // The peer script places points by full address and so needs the zone
  // written in a Zone record ahead of the segment; Velkor has it as the
  // default zone of the segment's statement.
  const std::string zone_line = tmp_ / "ZONE2";
  WriteFile(zone_line, "Zone,2,Zone_Two,Europe,Coordinator,-Unpublished-,300\r\n");
  std::map<std::string, PeerAnswer> peer =
      AskCrashlist(tmp_ / "crashlist", {zone_line, segment, points}, addresses, "");
  int compared = 0;
  for (const std::string& a : addresses) {
    ASSERT_TRUE(peer.count(a)) << a;
    bool ours = NodeLists::Lookup(FtnAddr::FromText(a)) != -1;
    EXPECT_EQ(ours, peer[a].listed) << a;
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

// An othernet list whose only region has the zone's number ("Zone,21" then
// "Region,21"): every listed node lies behind its region as crashgetnode
// names it.
TEST_F(NodelistInteropTest, RegionNumberedAsItsZoneAgreesWithCrashgetnode) {
  const std::string list = RealData("nodelists/FSXNET.050");
  Add(list, kNoZoneGiven);
  ASSERT_TRUE(NodeLists::Load());

  // Every tenth node: each crashgetnode lookup costs a process.
  std::vector<std::string> addresses;
  const std::vector<ListedNode> nodes = ReadNodes(list, 0);
  for (std::size_t i = 0; i < nodes.size(); i += 10)
    if (nodes[i].keyword != "Down")
      addresses.push_back(Text(nodes[i].zone, nodes[i].net, nodes[i].node));
  ASSERT_GT(addresses.size(), 25u);
  std::map<std::string, PeerAnswer> peer = AskCrashlist(tmp_ / "crashlist", {list}, addresses, "");

  int behind_region = 0;
  for (const std::string& a : addresses) {
    const FtnAddr addr = FtnAddr::FromText(a);
    ASSERT_TRUE(peer[a].listed) << a;
    EXPECT_NE(NodeLists::Lookup(addr), -1) << a;
    if (peer[a].region == 0) continue;
    EXPECT_TRUE(NodeLists::RoutedVia(addr, FtnAddr(addr.zone, peer[a].region, 0, 0)))
        << a << " via region " << peer[a].region;
    ++behind_region;
  }
  EXPECT_GT(behind_region, 25);
}

// A real pointlist with a private point ("Pvt,1" after "Boss,2:4800/42"):
// the list compiles, and the point is listed as crashgetnode lists it.
TEST_F(NodelistInteropTest, PrivatePointOfAPointlistAgreesWithCrashgetnode) {
  const std::string segment = tmp_ / "SEG4800";
  WriteFile(segment,
            "Zone,2,Zone_Two,Europe,ZC,-Unpublished-,300\r\n"
            "Host,4800,Net_4800,Warsaw,NC,-Unpublished-,300\r\n"
            ",42,Node_42,Warsaw,Sysop,-Unpublished-,300\r\n");
  const std::string points = RealData("pointlists/R48PNT");
  Add(segment, kNoZoneGiven);
  Add(points, kNoZoneGiven);
  ASSERT_TRUE(NodeLists::Load());
  NodelistCfg.CheckPointsMode = 1;

  const std::vector<std::string> addresses = {"2:4800/42", "2:4800/42.1", "2:4800/42.2"};
  std::map<std::string, PeerAnswer> peer =
      AskCrashlist(tmp_ / "crashlist", {segment, points}, addresses, "");
  ASSERT_TRUE(peer["2:4800/42.1"].listed) << "crashgetnode lists the private point";
  for (const std::string& a : addresses)
    EXPECT_EQ(NodeLists::Lookup(FtnAddr::FromText(a)) != -1, peer[a].listed) << a;
}

}  // namespace
