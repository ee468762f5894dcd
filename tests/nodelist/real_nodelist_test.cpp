// Real nodelists and pointlists from the shared data: they compile, and the
// index holds the zones, nets and nodes their sources count.
#include "nodelist_fixture.h"
#include "support/run_binary.h"

namespace {

std::string RealList(const std::string& name) {
  return SharedDir() + "/data/real/nodelists/" + name;
}
std::string RealPointlist(const std::string& name) {
  return SharedDir() + "/data/real/pointlists/" + name;
}

int ListSize(const IndexEntry* list) {
  int n = 0;
  while (list && list[n].value != kEntryEnd) ++n;
  return n;
}

struct Totals {
  int zones = 0, nets = 0, nodes = 0, points = 0;
};

Totals Count(const IndexEntry* root) {
  Totals t;
  for (const IndexEntry* z = root; z && z->value != kEntryEnd; ++z) {
    ++t.zones;
    for (const IndexEntry* n = z->children; n->value != kEntryEnd; ++n) {
      ++t.nets;
      for (const IndexEntry* f = n->children; f->value != kEntryEnd; ++f) {
        ++t.nodes;
        t.points += ListSize(f->children);
      }
    }
  }
  return t;
}

// Nets plus nodes of one zone: the entries that zone has in the list.
int ZoneEntries(const IndexEntry* root, unsigned zone) {
  for (const IndexEntry* z = root; z->value != kEntryEnd; ++z) {
    if (EntryNumber(z->value) != zone) continue;
    int n = 0;
    for (const IndexEntry* net = z->children; net->value != kEntryEnd; ++net)
      n += 1 + ListSize(net->children);
    return n;
  }
  return -1;
}

int NetNodes(const std::string& net_addr) {
  FtnAddr a = FtnAddr::FromText(net_addr);
  for (const IndexEntry* z = NodeLists::Index(); z->value != kEntryEnd; ++z) {
    if (EntryNumber(z->value) != ComponentNumber(a.zone)) continue;
    for (const IndexEntry* n = z->children; n->value != kEntryEnd; ++n)
      if (EntryNumber(n->value) == ComponentNumber(a.net)) return ListSize(n->children);
  }
  return -1;
}

using RealListTest = NodelistTest;

TEST_F(RealListTest, FullFidoNetListOf1996) {
  AddList(RealList("NODELIST.362"));
  ASSERT_TRUE(NodeLists::Load());
  Totals t = Count(NodeLists::Index());
  // 6 zones; each zone's own net, 76 regions and 815 hosts; the node records
  // are the 33,699 entries less those.
  EXPECT_EQ(t.zones, 6);
  EXPECT_EQ(t.nets, 6 + 76 + 815);
  EXPECT_EQ(t.nodes, 1781 + 29150 + 511 + 432 + 928);
  EXPECT_EQ(t.points, 0);
  const std::pair<unsigned, int> zones[] = {{1, 12274}, {2, 18216}, {3, 1023},
                                            {4, 765},   {5, 137},   {6, 1284}};
  for (const auto& [zone, entries] : zones)
    EXPECT_EQ(ZoneEntries(NodeLists::Index(), zone), entries) << "zone " << zone;
  const std::pair<const char*, int> nets[] = {{"2:5020/0", 729}, {"2:5030/0", 503},
                                              {"2:240/0", 576},  {"1:261/0", 125},
                                              {"2:292/0", 161},  {"3:633/0", 56}};
  for (const auto& [net, entries] : nets) EXPECT_EQ(NetNodes(net) + 1, entries) << net;

  // A second run loads the index as it is.
  TakeLog();
  NodeLists::Reset();
  NodeLists::SetIndexFile(IndexPath());
  AddList(RealList("NODELIST.362"));
  ASSERT_TRUE(NodeLists::Load());
  std::vector<std::string> log = TakeLog();
  EXPECT_FALSE(HasLine(log, "Compile nodelist '" + RealList("NODELIST.362") + "'..."));
  EXPECT_EQ(Count(NodeLists::Index()).nodes, t.nodes);
}

// Every real list compiles; nets plus nodes give its entries. The othernets
// list a region with the zone's own number, which is the zone's own net.
TEST_F(RealListTest, EveryRealListCompiles) {
  const std::pair<const char*, int> lists[] = {{"NODELIST.003", 33583}, {"NODELIST.032", 3345},
                                               {"NODELIST.122", 2687},  {"NODELIST.299", 1216},
                                               {"Z2DAILY.067", 1198},   {"FSXNET.050", 278 - 1},
                                               {"TQWNET.198", 166 - 1}, {"RETROX.070", 7 - 1}};
  for (const auto& [name, entries] : lists) {
    NodeLists::Reset();
    NodeLists::SetIndexFile(IndexPath());
    AddList(RealList(name));
    ASSERT_TRUE(NodeLists::Load()) << name;
    Totals t = Count(NodeLists::Index());
    EXPECT_EQ(t.nets + t.nodes, entries) << name;
  }
}

TEST_F(RealListTest, NetSegmentWithItsBossPointlist) {
  AddList(RealList("NET5020.NDL"), 2);
  AddList(RealPointlist("PNT5020.NDL"));
  ASSERT_TRUE(NodeLists::Load());
  Totals t = Count(NodeLists::Index());
  EXPECT_EQ(t.zones, 1);
  EXPECT_EQ(t.nets, 2);  // the zone's own net and 5020
  EXPECT_EQ(t.nodes, 835);
  EXPECT_EQ(t.points, 765);
  NodelistCfg.CheckPointsMode = 1;
  const IndexEntry* net = NodeLists::Index()[0].children + 1;
  for (const IndexEntry* f = net->children; f->value != kEntryEnd; ++f) {
    if (EntryNumber(f->value) == 830) {
      EXPECT_EQ(ListSize(f->children), 108);
    }
  }
  EXPECT_NE(NodeLists::Lookup(FtnAddr::FromText("2:5020/830.8")), -1);
  EXPECT_EQ(NodeLists::Lookup(FtnAddr::FromText("2:5020/830.9999")), -1);
}

// A segment without a Zone line and without a default zone cannot compile.
TEST_F(RealListTest, NetSegmentNeedsADefaultZone) {
  AddList(RealList("NET5020.NDL"));
  EXPECT_FALSE(NodeLists::Load());
  EXPECT_TRUE(HasLine(TakeLog(),
                      "Error: You must define default Zone for Regional and Network verisons of "
                      "nodelist."));
}

// The Polish pointlist writes its point as a Pvt record: indexed as a
// point, with a notice, and the run goes on.
TEST_F(RealListTest, PvtRecordInARealPointlistIsIndexedAsAPoint) {
  AddList(RealList("NODELIST.362"));
  AddList(RealPointlist("R48PNT"));
  EXPECT_TRUE(NodeLists::Load());
  std::vector<std::string> log = TakeLog();
  EXPECT_TRUE(HasLine(log, "Line 2: Pvt record in pointlist, indexed as a point."));
  EXPECT_FALSE(HasLine(log, "Error in line 2, Incorrect nodelist format."));
}

}  // namespace
