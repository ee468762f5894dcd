// The nodelist statements: resolving names and masks, the records they add,
// and the settings with their refusals.
#include <sys/stat.h>

#include "nodelist_fixture.h"
#include "run/config_error.h"

namespace {

// Four files, each with the single line "Zone,2", are written into the lists subdirectory: two
// with numeric extensions, one with TXT, and one lowercase name with 099.
class NodelistConfigTest : public NodelistTest {
 protected:
  void SetUp() override {
    NodelistTest::SetUp();
    dir_ = tmp_ / "lists";
    for (const char* name : {"NODELIST.123", "NODELIST.130", "NODELIST.TXT", "nodelist.099"})
      WriteList("lists/" + std::string(name), {"Zone,2"});
  }
  // The error is cleared first, and a failure is returned as "-1", so each check compares a path
  // and a failure in one EXPECT.
  std::string Resolve(const std::string& text, std::string* error) {
    std::string path;
    error->clear();
    if (ResolveNodelist(text, &path, error) != 0) return "-1";
    return path;
  }
  std::string dir_;
};

// The mask matches 123 and 130 and ignores TXT, so the greatest number, 130, wins. The second mask
// matches without regard to case and returns the file's own name, NODELIST.123.
TEST_F(NodelistConfigTest, MaskChoosesTheGreatestNumericExtension) {
  std::string error;
  EXPECT_EQ(Resolve(dir_ + "/NODELIST.*", &error), dir_ + "/NODELIST.130");
  EXPECT_EQ(Resolve(dir_ + "/nodelist.1?3", &error), dir_ + "/NODELIST.123");
  // The directory prefix stays as written, separator and all.
  EXPECT_EQ(Resolve(dir_ + "\\NODELIST.*", &error), "-1");
}

// The stored path gets a trailing slash, and it is put in front of relative names and masks, not
// absolute ones.
TEST_F(NodelistConfigTest, NodelistPathPrefixesRelativeNames) {
  std::string error;
  ASSERT_EQ(SetNodelistPath(dir_, &error), 0);
  EXPECT_EQ(*NodelistCfg.NodelistPath, dir_ + "/");
  EXPECT_EQ(Resolve("NODELIST.*", &error), dir_ + "/NODELIST.130");
  EXPECT_EQ(Resolve("NODELIST.123", &error), dir_ + "/NODELIST.123");
  // An absolute directory is not prefixed.
  EXPECT_EQ(Resolve(tmp_ / "lists/nodelist.099", &error), dir_ + "/nodelist.099");
  // A drive-like "X:" directory counts as absolute, and is no directory here.
  EXPECT_EQ(Resolve("C:NODELIST.123", &error), "-1");
  // "C:NODELIST.123" counts as absolute, so it is not prefixed, and the open fails.
  EXPECT_EQ(error, "Unable to open Nodelist.");
}

struct ResolveFailure {
  const char* name;
  std::string text;
  const char* error;
};

class ResolveFailureTest : public NodelistConfigTest,
                           public ::testing::WithParamInterface<ResolveFailure> {};

// A "@/" start stands for the temporary list directory, which is known only once SetUp has run, so
// it is replaced here.
TEST_P(ResolveFailureTest, ReportsTheConfigurationError) {
  std::string text = GetParam().text;
  if (text.rfind("@/", 0) == 0) text = dir_ + text.substr(1);
  std::string error;
  EXPECT_EQ(Resolve(text, &error), "-1");
  EXPECT_EQ(error, GetParam().error);
}

// A mask that resolves to nothing reports "Nodelist not found."; a plain name that cannot be
// opened, including a 520-character one, reports "Unable to open Nodelist.".
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveFailureTest,
    ::testing::Values(
        // A mask without a directory cannot be listed.
        ResolveFailure{"MaskWithoutDirectory", "NODELIST.*", "Nodelist not found."},
        ResolveFailure{"MaskWithoutMatch", "@/NODEDIFF.*", "Nodelist not found."},
        ResolveFailure{"MaskWithoutNumber", "@/*.TXT", "Nodelist not found."},
        ResolveFailure{"MissingDirectory", "@/none/NODELIST.*", "Nodelist not found."},
        ResolveFailure{"MissingFile", "@/NODELIST.124", "Unable to open Nodelist."},
        ResolveFailure{"TooLong", "@/" + std::string(520, 'x'), "Unable to open Nodelist."}),
    [](const ::testing::TestParamInfo<ResolveFailure>& info) { return info.param.name; });

// A mask is stored as its resolved path, with the file's modification time. A record added without
// a zone gets zone 0.
TEST_F(NodelistConfigTest, AddKeepsPathTimeAndZone) {
  std::string path = dir_ + "/NODELIST.130";
  SetTime(path, 1600000000);
  AddList(dir_ + "/NODELIST.*", 2);
  AddList(dir_ + "/NODELIST.*");
  ASSERT_EQ(NodeLists::Count(), 2);
  const NodelistInfo& info = NodeLists::Records()[0];
  EXPECT_EQ(std::string(info.NName), path);
  EXPECT_EQ(info.NTime, 1600000000);
  EXPECT_EQ(info.Zone, 2);
  // NName is a fixed character array, and every byte after the path must be zero.
  EXPECT_EQ(std::string(info.NName + path.size(), sizeof info.NName - path.size()),
            std::string(sizeof info.NName - path.size(), '\0'));
  EXPECT_EQ(std::string(NodeLists::Records()[1].NName), path);
  EXPECT_EQ(NodeLists::Records()[1].Zone, 0);
  // The time is logged at the debug level the fixture captures.
  EXPECT_TRUE(HasLine(TakeLog(), "NTime : 1600000000"));
}

TEST_F(NodelistConfigTest, AddRefusals) {
  struct Case {
    std::string text;
    int zone;
    const char* error;
  };
  // The zone must lie in 1 to 65535, so 0, 65536 and -1 are each refused. An empty name is refused
  // even when no zone is given.
  const Case cases[] = {
      {"", kNoZoneGiven, "Missed parameter: nodelist name or mask."},
      {dir_ + "/NODELIST.123", 0, "Zone number must be between 1 and 65535"},
      {dir_ + "/NODELIST.123", 65536, "Zone number must be between 1 and 65535"},
      {dir_ + "/NODELIST.123", -1, "Zone number must be between 1 and 65535"},
      {dir_ + "/NODELIST.999", 2, "Unable to open Nodelist."},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(NodeLists::Add(c.text, c.zone, &error), -1) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // A refused statement adds no record.
  EXPECT_EQ(NodeLists::Count(), 0);
  std::string error;
  // 65535 is the highest zone accepted.
  EXPECT_EQ(NodeLists::Add(dir_ + "/NODELIST.123", 65535, &error), 0);
  EXPECT_EQ(NodeLists::Records()[0].Zone, 65535);
}

std::vector<std::string> reported;
void Capture(const std::string& message) {
  reported.push_back(message);
}

// With a null error pointer, each handler sends its message to the installed reporter. The
// reporter is cleared afterwards, before the check, so later tests do not write into the captured
// vector.
TEST_F(NodelistConfigTest, WithoutErrorTextTheHandlersReportThemselves) {
  reported.clear();
  SetConfigErrorReporter(Capture);
  EXPECT_EQ(NodeLists::Add("", kNoZoneGiven, nullptr), -1);
  EXPECT_EQ(NodeLists::Add(dir_ + "/X.*", kNoZoneGiven, nullptr), -1);
  EXPECT_EQ(SetMaxNodelistAge(0, nullptr), -1);
  SetConfigErrorReporter(nullptr);
  EXPECT_EQ(reported, (std::vector<std::string>{"Missed parameter: nodelist name or mask.",
                                                "Nodelist not found.",
                                                "Parameter must be a number great than 0."}));
}

// Reset brings back the default index name, and the last SetIndexFile call wins.
TEST_F(NodelistConfigTest, IndexFileNameDefaultsAndIsReplaced) {
  NodeLists::Reset();
  EXPECT_EQ(NodeLists::IndexName(), "velkor.ndl");
  NodeLists::SetIndexFile("a.ndl");
  NodeLists::SetIndexFile("b.ndl");
  EXPECT_EQ(NodeLists::IndexName(), "b.ndl");
}

// The age is given in days and stored in seconds, so 3 becomes 259200. A refused value leaves -1,
// and a second setting is refused.
TEST_F(NodelistConfigTest, MaxNodelistAge) {
  std::string error;
  EXPECT_EQ(SetMaxNodelistAge(0, &error), -1);
  EXPECT_EQ(error, "Parameter must be a number great than 0.");
  EXPECT_EQ(NodelistCfg.MaxNodelistAge, -1);
  EXPECT_EQ(SetMaxNodelistAge(3, &error), 0);
  EXPECT_EQ(NodelistCfg.MaxNodelistAge, 3 * 86400);
  EXPECT_EQ(SetMaxNodelistAge(3, &error), -1);
  EXPECT_EQ(error, "Max nodelists age already set.");
}

// An empty path and a path to a file are refused and leave the path unset. A directory that
// already ends in a slash keeps a single slash.
TEST_F(NodelistConfigTest, NodelistPathRefusals) {
  std::string error;
  EXPECT_EQ(SetNodelistPath("", &error), -1);
  EXPECT_EQ(error, "Missed parameter: Nodelists path.");
  EXPECT_EQ(SetNodelistPath(dir_ + "/NODELIST.123", &error), -1);
  EXPECT_EQ(error, "Directory not found.");
  EXPECT_FALSE(NodelistCfg.NodelistPath.has_value());
  EXPECT_EQ(SetNodelistPath(dir_ + "/", &error), 0);
  EXPECT_EQ(*NodelistCfg.NodelistPath, dir_ + "/");
}

// Words are matched without regard to case. An unknown word is refused and leaves the mode from
// the last accepted word, 0 from "NEVER".
TEST_F(NodelistConfigTest, CheckPointsWords) {
  std::string error;
  const std::pair<const char*, int> words[] = {{"Hard", 1}, {"soft", 2}, {"NEVER", 0}};
  for (const auto& [word, mode] : words) {
    EXPECT_EQ(SetCheckPoints(word, &error), 0) << word;
    EXPECT_EQ(NodelistCfg.CheckPointsMode, mode) << word;
  }
  EXPECT_EQ(SetCheckPoints("Always", &error), -1);
  EXPECT_EQ(NodelistCfg.CheckPointsMode, 0);
}

}  // namespace
