// Lookups and RoutedVia on a small set of two nodelists and a pointlist.
#include "nodelist_fixture.h"

namespace {

// The Lookup answer for an address the loaded lists show as absent, such as an unlisted node of a
// listed net, or a missing net or zone while the soft check is off.
constexpr std::int32_t kNot = -1;
// The answer when no verdict is given: a missing net or zone under the soft check, node 0 of a
// known net or region, and every lookup once CheckExistence is off.
constexpr std::int32_t kNoCheck = EntryKind::NoCheck;

// Zone 2 holds its own net 2, region 50 with hosts 5020 and 5030, and region 46 with host 461;
// zone 1 holds host 280. In net 5020, nodes 1 to 4 come before hub 100 (101, 102) and hub 200
// (201).
class LookupTest : public NodelistTest {
 protected:
  void SetUp() override {
    NodelistTest::SetUp();
    AddList(WriteList("NODELIST.001", {
                                          "Zone,2,Z2",
                                          ",1,ZoneNode",
                                          "Region,50,R50",
                                          "Host,5020,N5020",
                                          ",1",
                                          "Pvt,2",
                                          "Hold,3",
                                          "Down,4",
                                          "Hub,100",
                                          ",101",
                                          ",102",
                                          "Hub,200",
                                          ",201",
                                          "Host,5030",
                                          ",7",
                                          "Region,46",
                                          "Host,461",
                                          ",1",
                                          "Zone,1",
                                          "Host,280",
                                          ",5",
                                      }));
    // A second list: hub 100 again with a new node, and a net that lands at
    // the end of zone 2, inside region 46's group.
    AddList(WriteList("NET5020.NDL", {"Host,5020", "Hub,100", ",300", "Host,5040", ",9"}), 2);
    // Boss 2:5020/1 gets points 1 and 2; the second boss, 2:5020/999, is not in either nodelist.
    AddList(WriteList("PNT.001", {"Boss,2:5020/1", ",1", "Point,2", "Boss,2:5020/999", ",1"}));
    // Load has to follow every Add, and ASSERT_TRUE ends the test here if compiling fails, so no
    // lookup runs against a half-built index.
    ASSERT_TRUE(NodeLists::Load());
  }
};

// check_points is 0, 1 or 2 for Never, Hard and Soft, the same values SetCheckPoints stores for
// those words.
struct LookupCase {
  const char* addr;
  int check_points;  // CheckPointsMode
  bool soft;         // SoftCheckInNodelists
  std::int32_t want;
};

class LookupCaseTest : public LookupTest, public ::testing::WithParamInterface<LookupCase> {};

// Both settings are set in every case because the fixture resets the run state before each test.
TEST_P(LookupCaseTest, Answers) {
  const LookupCase& c = GetParam();
  NodelistCfg.CheckPointsMode = c.check_points;
  Cfg.SoftCheckInNodelists = c.soft;
  EXPECT_EQ(NodeLists::Lookup(Addr(c.addr)), c.want) << c.addr;
}

// A listed node answers with its number ORed with its kind, and a plain node adds nothing, so
// 2:5020/2 (Pvt) gives EntryKind::Pvt | 2 and 2:5020/1 gives 1. With Never, a point answers as its
// boss. With Hard, an unlisted point fails, as 1.3 and 2.1 do. With Soft, an unlisted point still
// fails when its boss has listed points (1.3), but passes when it has none (2.1). The soft check
// only relaxes missing nets and zones: 2:5020/5 stays kNot.
INSTANTIATE_TEST_SUITE_P(
    Table, LookupCaseTest,
    ::testing::Values(
        LookupCase{"2:5020/1", 0, false, 1}, LookupCase{"2:5020/2", 0, false, EntryKind::Pvt | 2},
        LookupCase{"2:5020/3", 0, false, EntryKind::Hold | 3},
        LookupCase{"2:5020/4", 0, false, EntryKind::Down | 4},
        LookupCase{"2:5020/100", 0, false, EntryKind::Hub | 100},
        LookupCase{"2:5020/300", 0, false, 300}, LookupCase{"2:2/1", 0, false, 1},
        LookupCase{"2:5040/9", 0, false, 9}, LookupCase{"1:280/5", 0, false, 5},
        // Unlisted node of a listed net, also with the soft check.
        LookupCase{"2:5020/5", 0, false, kNot}, LookupCase{"2:5020/5", 0, true, kNot},
        // Missing nets and zones.
        LookupCase{"2:5099/1", 0, false, kNot}, LookupCase{"2:5099/1", 0, true, kNoCheck},
        LookupCase{"3:1/1", 0, false, kNot}, LookupCase{"3:1/1", 0, true, kNoCheck},
        LookupCase{"1:5020/1", 0, false, kNot},
        // Node 0 of a known net, and of a region.
        LookupCase{"2:5020/0", 0, false, kNoCheck}, LookupCase{"2:50/0", 0, false, kNoCheck},
        // Points: Never, Hard, Soft.
        LookupCase{"2:5020/1.1", 0, false, 1}, LookupCase{"2:5020/1.1", 1, false, 1},
        LookupCase{"2:5020/1.2", 2, false, 1}, LookupCase{"2:5020/1.3", 0, false, 1},
        LookupCase{"2:5020/1.3", 1, false, kNot}, LookupCase{"2:5020/1.3", 2, false, kNot},
        LookupCase{"2:5020/2.1", 0, false, EntryKind::Pvt | 2},
        LookupCase{"2:5020/2.1", 1, false, kNot},
        LookupCase{"2:5020/2.1", 2, false, EntryKind::Pvt | 2},
        LookupCase{"2:5020/5.1", 2, false, kNot}));

struct ViaCase {
  const char* addr;
  const char* via;
  bool want;
};

class RoutedViaTest : public LookupTest, public ::testing::WithParamInterface<ViaCase> {};

// Hard point mode is used so that 2:5020/1.3, which is not in the pointlist, is not routed via its
// boss.
TEST_P(RoutedViaTest, Answers) {
  const ViaCase& c = GetParam();
  NodelistCfg.CheckPointsMode = 1;
  EXPECT_EQ(NodeLists::RoutedVia(Addr(c.addr), Addr(c.via)), c.want) << c.addr << " via " << c.via;
}

// A node covers itself and its listed points; an unlisted node is still routed via itself. A hub
// covers the nodes after it up to the next hub, including 300 from the second list. Node 0 of a
// host covers its nodes before the first hub. A region covers every node of its nets, so region 46
// also takes net 5040, which sits at the end of zone 2.
INSTANTIATE_TEST_SUITE_P(
    Table, RoutedViaTest,
    ::testing::Values(
        // A node: itself and its listed points.
        ViaCase{"2:5020/1", "2:5020/1", true}, ViaCase{"2:5020/1.1", "2:5020/1", true},
        ViaCase{"2:5020/1.3", "2:5020/1", false}, ViaCase{"2:5020/5", "2:5020/5", true},
        ViaCase{"2:5020/101", "2:5020/1", false},
        // A hub: its group, across both nodelists; not the next hub's group.
        ViaCase{"2:5020/100", "2:5020/100", true}, ViaCase{"2:5020/101", "2:5020/100", true},
        ViaCase{"2:5020/102", "2:5020/100", true}, ViaCase{"2:5020/300", "2:5020/100", true},
        ViaCase{"2:5020/201", "2:5020/100", false}, ViaCase{"2:5020/200", "2:5020/100", false},
        ViaCase{"2:5020/201", "2:5020/200", true}, ViaCase{"2:5020/1", "2:5020/100", false},
        ViaCase{"2:5030/7", "2:5020/100", false},
        // A host: its nodes before the first hub.
        ViaCase{"2:5020/1", "2:5020/0", true}, ViaCase{"2:5020/4", "2:5020/0", true},
        ViaCase{"2:5020/100", "2:5020/0", false}, ViaCase{"2:5020/101", "2:5020/0", false},
        ViaCase{"2:5020/5", "2:5020/0", false}, ViaCase{"2:5030/7", "2:5030/0", true},
        ViaCase{"2:2/1", "2:2/0", true}, ViaCase{"2:5020/1", "2:2/0", false},
        // A region: the nodes of the nets of its group.
        ViaCase{"2:5020/1", "2:50/0", true}, ViaCase{"2:5020/201", "2:50/0", true},
        ViaCase{"2:5030/7", "2:50/0", true}, ViaCase{"2:5020/0", "2:50/0", true},
        ViaCase{"2:5020/5", "2:50/0", false}, ViaCase{"2:461/1", "2:50/0", false},
        ViaCase{"2:461/1", "2:46/0", true}, ViaCase{"2:5040/9", "2:46/0", true},
        ViaCase{"2:5020/1", "2:46/0", false},
        // Other zones and unknown via addresses.
        ViaCase{"1:280/5", "2:5020/0", false}, ViaCase{"2:5020/1", "3:5020/0", false},
        ViaCase{"2:5020/1", "2:9999/0", false}));

// With existence checking off, Lookup gives kNoCheck even for the unlisted 2:5020/5, while
// RoutedVia still follows the hub and host groups in the compiled tree.
TEST_F(LookupTest, WithCheckingOffLookupsAreNoCheckButRoutedViaUsesTheTree) {
  NodelistCfg.CheckExistence = false;
  EXPECT_EQ(NodeLists::Lookup(Addr("2:5020/5")), kNoCheck);
  EXPECT_EQ(NodeLists::Lookup(Addr("2:5020/1")), kNoCheck);
  EXPECT_TRUE(NodeLists::RoutedVia(Addr("2:5020/101"), Addr("2:5020/100")));
  EXPECT_FALSE(NodeLists::RoutedVia(Addr("2:5020/201"), Addr("2:5020/100")));
  EXPECT_FALSE(NodeLists::RoutedVia(Addr("2:5020/5"), Addr("2:5020/0")));
  EXPECT_TRUE(NodeLists::RoutedVia(Addr("2:5020/5.1"), Addr("2:5020/5")));
}

// Only the file names are joined, with ", ", in the order the records were added, even though each
// record was added with a full path.
TEST_F(LookupTest, NameListGivesTheFileNames) {
  EXPECT_EQ(NodeLists::NameList(), "NODELIST.001, NET5020.NDL, PNT.001");
}

// Without a loaded index every zone is missing.
TEST_F(NodelistTest, LookupsWithoutAnIndex) {
  // With no index loaded, the zone is missing; only the address routed via itself is accepted.
  EXPECT_EQ(NodeLists::Lookup(Addr("2:5020/1")), kNot);
  EXPECT_TRUE(NodeLists::RoutedVia(Addr("2:5020/1"), Addr("2:5020/1")));
  EXPECT_FALSE(NodeLists::RoutedVia(Addr("2:5020/1.1"), Addr("2:5020/1")));
  EXPECT_FALSE(NodeLists::RoutedVia(Addr("2:5020/1"), Addr("2:5020/0")));
  // The soft check turns the missing zone into kNoCheck and lets a point be routed via its boss,
  // but the host route stays false.
  Cfg.SoftCheckInNodelists = true;
  EXPECT_EQ(NodeLists::Lookup(Addr("2:5020/1")), kNoCheck);
  EXPECT_TRUE(NodeLists::RoutedVia(Addr("2:5020/1.1"), Addr("2:5020/1")));
  EXPECT_FALSE(NodeLists::RoutedVia(Addr("2:5020/1"), Addr("2:5020/0")));
  // With no records added, the name list is empty.
  EXPECT_EQ(NodeLists::NameList(), "");
}

}  // namespace
