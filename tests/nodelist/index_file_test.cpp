// The index file: its exact layout, when it is rebuilt, and that a failed
// compile never spoils the index already there.
#include <cstring>
#include <functional>

#include "nodelist/index_tree.h"
#include "nodelist_fixture.h"
#include "support/faulty_file_system.h"

namespace {

// Copies the word in host byte order, the same way the index file words are compared below.
std::string Word(std::uint32_t w) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &w, 4);
  return s;
}

// One list record is 520 bytes: the path zero-padded to 512 bytes, then the time word and the zone
// word.
std::string Record(const std::string& path, std::int32_t time, std::int32_t zone) {
  std::string s(512, '\0');
  s.replace(0, path.size(), path);
  return s + Word(time) + Word(zone);
}

// Used to check that a notice appears exactly once and not once per list.
int Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// A fixed past time makes the time word in the records predictable.
constexpr std::time_t kListTime = 1700000000;

class IndexFileTest : public NodelistTest {
 protected:
  void SetUp() override {
    NodelistTest::SetUp();
    list_a_ =
        WriteList("NODELIST.001", {";A list", "Zone,2,Z", "Host,5020,N", "Hub,100,H", ",101"});
    list_b_ = WriteList("NODELIST.002", {"Zone,1", "Host,280", ",5"});
    // The two lists get times 10 seconds apart, so the record of each list stays distinct.
    SetTime(list_a_, kListTime);
    SetTime(list_b_, kListTime + 10);
  }
  // A fresh configuration of the run: the records as given, then Load.
  bool Run(const std::vector<std::pair<std::string, int>>& lists) {
    NodeLists::Reset();
    NodeLists::SetIndexFile(IndexPath());
    for (const auto& [path, zone] : lists) AddList(path, zone);
    return NodeLists::Load();
  }
  // True when the compile of either list started; used to tell a rebuild from a plain load.
  bool Compiled(const std::vector<std::string>& log) const {
    return HasLine(log, "Compile nodelist '" + list_a_ + "'...") ||
           HasLine(log, "Compile nodelist '" + list_b_ + "'...");
  }
  std::string list_a_, list_b_;
};

TEST_F(IndexFileTest, ExampleIndexIsExactlyTheWordsOfTheLayout) {
  ASSERT_TRUE(Run({{list_a_, kNoZoneGiven}}));
  // The expected file is the magic word, the record count, the records in AddList order, then the
  // tree words. kNoZoneGiven is stored as zone 0, and the hub shows as 0x03000000 | 100.
  std::string want = Word(0xFEDA2054) + Word(1) + Record(list_a_, kListTime, 0);
  for (std::uint32_t w : {1u, 2u, 2u, 2u, 5020u, 0u, 2u, 0x03000000u | 100u, 101u, 0u, 0u})
    want += Word(w);
  EXPECT_EQ(ReadFile(IndexPath()), want);
  // Checks the bytes on disk directly, so the expected byte order does not depend on Word.
  EXPECT_EQ(ReadFile(IndexPath()).substr(0, 4), std::string("\x54\x20\xDA\xFE", 4));
}

TEST_F(IndexFileTest, RecordsKeepTheirDefaultZones) {
  ASSERT_TRUE(Run({{list_b_, kNoZoneGiven}, {list_a_, 2}}));
  std::string index = ReadFile(IndexPath());
  // Records follow AddList order: B's at offset 8 with zone 0, then A's at 8 + 520 = 528 with zone
  // 2.
  EXPECT_EQ(index.substr(4, 4), Word(2));
  EXPECT_EQ(index.substr(8, 520), Record(list_b_, kListTime + 10, 0));
  EXPECT_EQ(index.substr(528, 520), Record(list_a_, kListTime, 2));
}

TEST_F(IndexFileTest, FirstRunCreatesTheIndexAndASecondRunOnlyLoadsIt) {
  ASSERT_TRUE(Run({{list_a_, kNoZoneGiven}, {list_b_, kNoZoneGiven}}));
  std::vector<std::string> log = TakeLog();
  EXPECT_TRUE(HasLine(log, "Index file not found. Create new index file."));
  EXPECT_TRUE(Compiled(log));
  std::string index = ReadFile(IndexPath());

  // Same lists, times and order: the index is loaded as it is, not rewritten.
  ASSERT_TRUE(Run({{list_a_, kNoZoneGiven}, {list_b_, kNoZoneGiven}}));
  log = TakeLog();
  EXPECT_FALSE(Compiled(log));
  EXPECT_EQ(ReadFile(IndexPath()), index);
  EXPECT_NE(NodeLists::Lookup(Addr("1:280/5")), -1);
  // Only the index and the inputs are left in the directory.
  EXPECT_EQ(ListDir(tmp_.path()),
            (std::vector<std::string>{"NODELIST.001", "NODELIST.002", "test.log", "velkor.ndl"}));
}

TEST_F(IndexFileTest, NoNodelistTouchesNoIndex) {
  // With no lists, Load succeeds without creating, reading or logging anything.
  ASSERT_TRUE(Run({}));
  EXPECT_FALSE(Exists(IndexPath()));
  EXPECT_EQ(NodeLists::Index(), nullptr);
  EXPECT_TRUE(TakeLog().empty());
}

// What makes a second run rebuild the index, and the line that says why.
struct ChangeCase {
  const char* name;
  // Applied to the files before the second run; returns its lists.
  std::function<std::vector<std::pair<std::string, int>>(IndexFileTest*)> change;
  const char* reason;
};

class IndexChangeTest : public IndexFileTest, public ::testing::WithParamInterface<ChangeCase> {
 public:
  // Public accessors, because the lambdas in the instantiation are not members and cannot reach
  // the protected fields.
  std::string A() const { return list_a_; }
  std::string B() const { return list_b_; }
  std::string Index() const { return IndexPath(); }
};

TEST_P(IndexChangeTest, SecondRunRecompiles) {
  ASSERT_TRUE(Run({{list_a_, kNoZoneGiven}, {list_b_, kNoZoneGiven}}));
  TakeLog();
  // The first run's log is discarded, so only the reason from the second run is checked.
  auto lists = GetParam().change(this);
  ASSERT_TRUE(Run(lists));
  std::vector<std::string> log = TakeLog();
  EXPECT_TRUE(HasLine(log, GetParam().reason));
  EXPECT_TRUE(Compiled(log));
  // The new index is current: a third run loads it as it is.
  ASSERT_TRUE(Run(lists));
  EXPECT_FALSE(Compiled(TakeLog()));
}

const char* const kChanged = "Some nodelists is changed. Recompile need.";
using Lists = std::vector<std::pair<std::string, int>>;

INSTANTIATE_TEST_SUITE_P(
    Reasons, IndexChangeTest,
    ::testing::Values(ChangeCase{"FileTime",
                                 [](IndexFileTest* t) {
                                   // The cast is valid because the object under test is always an
                                   // IndexChangeTest.
                                   auto* c = static_cast<IndexChangeTest*>(t);
                                   // One day later than the stored time changes A's time word.
                                   EXPECT_TRUE(platform::SetFileTimes(c->A(), kListTime + 86400,
                                                                      kListTime + 86400));
                                   return Lists{{c->A(), kNoZoneGiven}, {c->B(), kNoZoneGiven}};
                                 },
                                 kChanged},
                      ChangeCase{"Order",
                                 [](IndexFileTest* t) {
                                   auto* c = static_cast<IndexChangeTest*>(t);
                                   // Same lists in swapped order, so the records differ position
                                   // by position.
                                   return Lists{{c->B(), kNoZoneGiven}, {c->A(), kNoZoneGiven}};
                                 },
                                 kChanged},
                      ChangeCase{"DefaultZone",
                                 [](IndexFileTest* t) {
                                   auto* c = static_cast<IndexChangeTest*>(t);
                                   // A now has default zone 2, so its zone word changes from 0 to
                                   // 2.
                                   return Lists{{c->A(), 2}, {c->B(), kNoZoneGiven}};
                                 },
                                 kChanged},
                      ChangeCase{"Count",
                                 [](IndexFileTest* t) {
                                   auto* c = static_cast<IndexChangeTest*>(t);
                                   // One list where the index holds two, so the record count
                                   // differs.
                                   return Lists{{c->A(), kNoZoneGiven}};
                                 },
                                 kChanged},
                      ChangeCase{"OtherVersion",
                                 [](IndexFileTest* t) {
                                   auto* c = static_cast<IndexChangeTest*>(t);
                                   std::string index = ReadFile(c->Index());
                                   // Changing the first byte breaks the magic word, and that is
                                   // reported as an index from another version.
                                   index[0] = 0x55;
                                   WriteFile(c->Index(), index);
                                   return Lists{{c->A(), kNoZoneGiven}, {c->B(), kNoZoneGiven}};
                                 },
                                 "Index file from old version of Velkor. Recompile need."},
                      ChangeCase{"ShortFile",
                                 [](IndexFileTest* t) {
                                   auto* c = static_cast<IndexChangeTest*>(t);
                                   // Six bytes hold the magic word but only half of the count
                                   // word, so reading the header fails.
                                   WriteFile(c->Index(), ReadFile(c->Index()).substr(0, 6));
                                   return Lists{{c->A(), kNoZoneGiven}, {c->B(), kNoZoneGiven}};
                                 },
                                 "Error reading index file."},
                      ChangeCase{"Removed",
                                 [](IndexFileTest* t) {
                                   auto* c = static_cast<IndexChangeTest*>(t);
                                   // With the index gone, the run takes the same path as a first
                                   // run.
                                   std::remove(c->Index().c_str());
                                   return Lists{{c->A(), kNoZoneGiven}, {c->B(), kNoZoneGiven}};
                                 },
                                 "Index file not found. Create new index file."}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

TEST_F(IndexFileTest, ChangedRecordIsShownAtDebugLevel) {
  ASSERT_TRUE(Run({{list_a_, kNoZoneGiven}}));
  TakeLog();
  ASSERT_TRUE(Run({{list_a_, 2}}));
  std::vector<std::string> log = TakeLog();
  // The debug lines must appear in this exact order as one run of lines; std::search finds them
  // only as a contiguous block.
  std::vector<std::string> want = {"NodeLists::CompileNeed. memcmp failed. Nodelist changed.",
                                   "--Information should be:",
                                   "NName : " + list_a_,
                                   "NTime : " + std::to_string(kListTime),
                                   "Zone  : 2",
                                   "--Information in index file:",
                                   "NName : " + list_a_,
                                   "NTime : " + std::to_string(kListTime),
                                   "Zone  : 0",
                                   kChanged};
  auto at = std::search(log.begin(), log.end(), want.begin(), want.end());
  EXPECT_NE(at, log.end());
}

TEST_F(IndexFileTest, FailedCompileLeavesThePreviousIndexUntouched) {
  ASSERT_TRUE(Run({{list_a_, kNoZoneGiven}}));
  std::string good = ReadFile(IndexPath());
  WriteList("NODELIST.001", {"Zone,2", "Host,5020", "Xyz,1"});
  SetTime(list_a_, kListTime + 5);
  TakeLog();
  EXPECT_FALSE(Run({{list_a_, kNoZoneGiven}}));
  std::vector<std::string> log = TakeLog();
  EXPECT_TRUE(HasLine(log, "Error in line 3, Incorrect nodelist format."));
  EXPECT_TRUE(HasLine(log, "Unknown format!"));
  // The old index bytes survive the failed compile, and no partial or temporary file is left next
  // to it.
  EXPECT_EQ(ReadFile(IndexPath()), good);
  EXPECT_EQ(ListDir(tmp_.path()),
            (std::vector<std::string>{"NODELIST.001", "NODELIST.002", "test.log", "velkor.ndl"}));
  // The old index still does not match, so the next run tries again.
  EXPECT_FALSE(Run({{list_a_, kNoZoneGiven}}));
  EXPECT_TRUE(HasLine(TakeLog(), kChanged));
}

TEST_F(IndexFileTest, IndexInAMissingDirectoryCannotBeCreated) {
  NodeLists::Reset();
  // The directory does not exist, so the index can be neither found nor created.
  NodeLists::SetIndexFile(tmp_ / "no/such/dir/velkor.ndl");
  AddList(list_a_);
  EXPECT_FALSE(NodeLists::Load());
  std::vector<std::string> log = TakeLog();
  EXPECT_TRUE(HasLine(log, "Index file not found. Create new index file."));
  EXPECT_TRUE(HasLine(log, "Unable to create index file."));
}

TEST_F(IndexFileTest, TruncatedTreeCannotBeLoaded) {
  ASSERT_TRUE(Run({{list_a_, kNoZoneGiven}}));
  std::string index = ReadFile(IndexPath());
  // Dropping the last tree word leaves the header and the records intact, so no recompile starts
  // and only loading the tree fails.
  WriteFile(IndexPath(), index.substr(0, index.size() - 4));
  TakeLog();
  EXPECT_FALSE(Run({{list_a_, kNoZoneGiven}}));
  std::vector<std::string> log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Unable to load index file.");
  EXPECT_FALSE(Compiled(log));
}

TEST_F(IndexFileTest, TreeReadBackKeepsEveryListWithItsEndMark) {
  ASSERT_TRUE(Run({{list_a_, kNoZoneGiven}}));
  // The loaded tree is an array of entries for each list, ended by an entry with value -1.
  const IndexEntry* root = NodeLists::Index();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root[0].value, 2);
  EXPECT_EQ(root[1].value, -1);
  const IndexEntry* nets = root[0].children;
  EXPECT_EQ(nets[0].value, 2);
  EXPECT_EQ(nets[1].value, 5020);
  EXPECT_EQ(nets[2].value, -1);
  EXPECT_EQ(nets[0].children[0].value, -1);
  const IndexEntry* nodes = nets[1].children;
  EXPECT_EQ(nodes[0].value, EntryKind::Hub | 100);
  EXPECT_EQ(nodes[1].value, 101);
  EXPECT_EQ(nodes[2].value, -1);
  // Node 101 has no points, but its children still point to a list holding only the end mark.
  EXPECT_TRUE(EmptyList(nodes[1].children));
}

// Counts of a corrupt file larger than what follows must not be trusted.
TEST(IndexTreeTest, WordsEndingEarlyAreRefused) {
  IndexTree tree;
  // One zone 2 with one net 7, and the net has a node count of 0: complete.
  EXPECT_TRUE(tree.FromWords({1, 2, 1, 7, 0}));
  EXPECT_FALSE(tree.FromWords({}));
  EXPECT_FALSE(tree.FromWords({1, 2}));
  // A negative count is refused.
  EXPECT_FALSE(tree.FromWords({1, 2, -1}));
  // Net 7's own node count is missing.
  EXPECT_FALSE(tree.FromWords({1, 2, 1, 7}));
}

// A long list is hashed; it must give what the scan gives.
TEST(IndexTreeTest, HashedListFindsTheFirstEntryOfANumber) {
  // Words 0 to 4 are zone count 1, zone 2, net count 1, net 5020 and node count 40; entry i is
  // word 5 + i.
  std::vector<std::int32_t> words = {1, 2, 1, 5020, 40};
  for (int i = 0; i < 40; ++i) words.push_back(i == 10 ? (EntryKind::Hub | 77) : 1000 - i);
  // Entry 30 now holds plain 77, so a node list with both H|77 and 77 is built.
  words[5 + 30] = 77;  // the hub's number once more as a plain node
  // Forty zero words are the empty point lists of the forty nodes.
  words.insert(words.end(), 40, 0);
  IndexTree tree;
  ASSERT_TRUE(tree.FromWords(words));
  // Passing nullptr searches the zone list; the result is then searched for net 5020.
  const IndexEntry* net = tree.Find(tree.Find(nullptr, 2), 5020);
  ASSERT_NE(net, nullptr);
  const IndexEntry* hub = tree.Find(net, 77);
  ASSERT_NE(hub, nullptr);
  // Both H|77 and plain 77 match 77, and the first, the hub at index 10, is returned.
  EXPECT_EQ(hub - net->children, 10);
  EXPECT_EQ(hub->value, EntryKind::Hub | 77);
  for (int i = 0; i < 40; ++i) {
    // The numbers 990 and 970 were overwritten and are absent, so they are skipped.
    if (i == 10 || i == 30) continue;
    const IndexEntry* e = tree.Find(net, 1000 - i);
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(e - net->children, i);
  }
  // Entries run from 1000 down to 961 (index 39); 959 and 1001 are both outside that range.
  EXPECT_EQ(tree.Find(net, 1000 - 41), nullptr);
  EXPECT_EQ(tree.Find(net, 1001), nullptr);
}

bool HasPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& line : lines)
    if (line.rfind(prefix, 0) == 0) return true;
  return false;
}

TEST_F(IndexFileTest, TooOldNodelistTurnsCheckingOffOnce) {
  // Three days old against a two-day maximum, so both lists are too old.
  const std::time_t old = std::time(nullptr) - 3 * 86400;
  SetTime(list_a_, old);
  SetTime(list_b_, old);
  NodeLists::Reset();
  NodeLists::SetIndexFile(IndexPath());
  std::string error;
  // MaxAge is logged in seconds: 2 × 86400 = 172800.
  ASSERT_EQ(SetMaxNodelistAge(2, &error), 0);
  AddList(list_a_);
  AddList(list_b_);
  ASSERT_TRUE(NodeLists::Load());
  std::vector<std::string> log = TakeLog();
  // Only list_a_ is reported: once the first too-old list turns checking off, the next list is not
  // reported.
  EXPECT_EQ(Count(log, "Nodelist '" + list_a_ + "' too old."), 1);
  EXPECT_EQ(Count(log, "Nodelist '" + list_b_ + "' too old."), 0);
  EXPECT_EQ(Count(log, "Checking existance in nodelists turned off."), 1);
  EXPECT_TRUE(HasLine(log, "MaxAge: 172800"));
  // Compiling shows the age only.
  EXPECT_TRUE(HasPrefix(log, "Age   : "));
  EXPECT_FALSE(HasPrefix(log, "Time  : "));
  EXPECT_FALSE(NodelistCfg.CheckExistence);
  // The index is still built and loaded.
  EXPECT_NE(NodeLists::Index(), nullptr);
  // With checking off, an unlisted address gives NoCheck and not -1.
  EXPECT_EQ(NodeLists::Lookup(Addr("3:1/1")), EntryKind::NoCheck);

  // A later run with the index current checks the age while comparing.
  NodeLists::Reset();
  NodeLists::SetIndexFile(IndexPath());
  ASSERT_EQ(SetMaxNodelistAge(2, &error), 0);
  AddList(list_a_);
  AddList(list_b_);
  ASSERT_TRUE(NodeLists::Load());
  log = TakeLog();
  EXPECT_FALSE(Compiled(log));
  EXPECT_EQ(Count(log, "Nodelist '" + list_a_ + "' too old."), 1);
  EXPECT_EQ(Count(log, "Checking existance in nodelists turned off."), 1);
  EXPECT_TRUE(HasPrefix(log, "Time  : "));
  EXPECT_EQ(Count(log, "NTime : " + std::to_string(old)), 3);  // two records added, one too old
}

TEST_F(IndexFileTest, YoungOrFutureNodelistKeepsCheckingOn) {
  // One day old is within two days, and a time 30 days ahead does not count as too old.
  SetTime(list_a_, std::time(nullptr) - 86400);
  SetTime(list_b_, std::time(nullptr) + 30 * 86400);
  std::string error;
  NodeLists::Reset();
  NodeLists::SetIndexFile(IndexPath());
  ASSERT_EQ(SetMaxNodelistAge(2, &error), 0);
  AddList(list_a_);
  AddList(list_b_);
  ASSERT_TRUE(NodeLists::Load());
  EXPECT_TRUE(NodelistCfg.CheckExistence);
  // With checking on, the unlisted address gives -1.
  EXPECT_EQ(NodeLists::Lookup(Addr("3:1/1")), -1);
}

}  // namespace

namespace {

// A rebuild of the index stopped after each of its writes in turn leaves the
// old index or the new one, nothing half written under the index's name,
// and the next run loads (rebuilding when the old one is still there).
TEST_F(IndexFileTest, ARebuildStoppedAtAnyWriteLeavesTheOldOrTheNewIndex) {
  // The old index comes from list_a_ alone; the rebuild adds list_b_, so its result must differ.
  ASSERT_TRUE(Run({{list_a_, kNoZoneGiven}}));
  const std::string old_index = ReadFile(IndexPath());
  auto rebuild = [&](platform::FileSystem& fs) {
    NodeLists::Reset();
    NodeLists::SetIndexFile(IndexPath());
    AddList(list_a_, kNoZoneGiven);
    AddList(list_b_, kNoZoneGiven);
    return NodeLists::Compile(fs);
  };
  FaultyFileSystem counting;
  // A run with no injected failure completes and counts the writes that each later run may stop
  // at.
  ASSERT_TRUE(rebuild(counting));
  const std::string new_index = ReadFile(IndexPath());
  ASSERT_NE(new_index, old_index);
  for (int n = 0; n < counting.Writes(); ++n) {
    SCOPED_TRACE("stopped at write " + std::to_string(n));
    // Each attempt starts from the old index on disk.
    WriteFile(IndexPath(), old_index);
    FaultyFileSystem stop;
    stop.FailWrite(n);
    const bool done = rebuild(stop);
    const std::string now = ReadFile(IndexPath());
    // A run that still reports success must have produced the new index; a stopped run may leave
    // either one whole.
    EXPECT_TRUE(done ? now == new_index : (now == old_index || now == new_index))
        << stop.JournalText();
    // A normal run afterwards must end with exactly the new index, whether it loads or rebuilds.
    ASSERT_TRUE(Run({{list_a_, kNoZoneGiven}, {list_b_, kNoZoneGiven}}));
    EXPECT_EQ(ReadFile(IndexPath()), new_index);
    TakeLog();
  }
}

}  // namespace
