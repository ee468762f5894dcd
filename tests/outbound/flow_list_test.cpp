#include "outbound/flow_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "outbound_fixture.h"

namespace {

using FlowListTest = OutboundTest;
using Lines = std::vector<std::string>;

TEST_F(FlowListTest, FlowPathReplacesTheLastTwoCharacters) {
  EXPECT_EQ(FlowPathOf("/o/139c0002.cut"), "/o/139c0002.clo");
  EXPECT_EQ(FlowPathOf("/o/139c0002.out"), "/o/139c0002.olo");
  EXPECT_EQ(FlowPathOf("/o/139c0002.hlo"), "/o/139c0002.hlo");
  EXPECT_EQ(FlowPathFor(FtnAddr(2, 5020, 2, 0), FlavourNormal), outbound + "/139c0002.flo");
  EXPECT_EQ(FlowPathFor(FtnAddr(2, 5020, 2, 0), FlavourDirect), outbound + "/139c0002.dlo");
}

TEST_F(FlowListTest, MissingFileGivesEmptyList) {
  EXPECT_TRUE(FlowList::Load(dir / "none.flo"));
  EXPECT_TRUE(FlowList::IsLoaded());
  EXPECT_TRUE(FlowList::Lines().empty());
}

TEST_F(FlowListTest, LoadKeepsLinesAndSkipsExactDuplicatesOnly) {
  // "a.zip" and "A.ZIP" are two files here: only the same bytes are the same line.
  const std::string long_path = "/files/" + std::string(1500, 'L');
  WriteFile(dir / "n.flo",
            "#/files/A.ZIP\r\n^/files/b.zip\n\n" + long_path + "\n#/FILES/a.zip\n#/files/A.ZIP\n");
  ASSERT_TRUE(FlowList::Load(dir / "n.flo"));
  EXPECT_EQ(FlowList::Lines(),
            (Lines{"#/files/A.ZIP", "^/files/b.zip", long_path, "#/FILES/a.zip"}));

  FlowList::Add("^/files/b.zip");  // the same line
  FlowList::Add("^/FILES/B.ZIP");  // another file
  FlowList::Add("/files/b.zip");   // other prefix: another line
  FlowList::Add("");
  EXPECT_EQ(FlowList::Lines(), (Lines{"#/files/A.ZIP", "^/files/b.zip", long_path, "#/FILES/a.zip",
                                      "^/FILES/B.ZIP", "/files/b.zip"}));
}

TEST_F(FlowListTest, FlowLinesNameFilesFromTheRoot) {
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(FlowLine("^", "/o/0000abcd.pkt"), "^/o/0000abcd.pkt");
  EXPECT_EQ(FlowLine("#", "files/a.zip"), "#" + cwd + "/files/a.zip");
  EXPECT_EQ(FlowLine("", "./a.zip"), cwd + "/a.zip");
}

TEST_F(FlowListTest, UnreadableFlowFileFails) {
  ASSERT_TRUE(std::filesystem::create_directories(dir / "d.flo"));
  EXPECT_FALSE(FlowList::Load(dir / "d.flo"));
  EXPECT_FALSE(FlowList::IsLoaded());
}

TEST_F(FlowListTest, RemoveMarksLinesAndSaveDropsThem) {
  WriteFile(dir / "n.clo", "#/files/a.zip\n^/files/b.zip\n/files/c.zip\n");
  ASSERT_TRUE(FlowList::Load(dir / "n.cut"));
  FlowList::Remove("/files/a.zip");
  FlowList::Remove("/FILES/B.ZIP");  // another file
  FlowList::Remove("/files/c.zip");
  EXPECT_EQ(FlowList::Lines(), (Lines{"~/files/a.zip", "^/files/b.zip", "~files/c.zip"}));
  ASSERT_TRUE(FlowList::Save(dir / "n.cut"));
  EXPECT_FALSE(FlowList::IsLoaded());
  EXPECT_EQ(ReadFile(dir / "n.clo"), "^/files/b.zip\n");
  EXPECT_EQ(ListDir(dir.path()), (Lines{"n.clo", "velkor.log"}));
  const Lines log = LogText();
  EXPECT_NE(std::find(log.begin(), log.end(), "Delete /files/a.zip from ?lo"), log.end());
}

TEST_F(FlowListTest, SaveDeletesAFlowFileWhoseLinesAreAllSent) {
  WriteFile(dir / "n.flo", "/files/a.zip\n~/files/b.zip\n");
  ASSERT_TRUE(FlowList::Load(dir / "n.flo"));
  FlowList::Remove("/files/a.zip");
  ASSERT_TRUE(FlowList::Save(dir / "n.flo"));
  EXPECT_FALSE(Exists(dir / "n.flo"));
}

TEST_F(FlowListTest, EmptyListLeavesThePollFileAlone) {
  WriteFile(dir / "n.flo", "");
  ASSERT_TRUE(FlowList::Load(dir / "n.flo"));
  ASSERT_TRUE(FlowList::Save(dir / "n.flo"));
  EXPECT_TRUE(Exists(dir / "n.flo"));
  ASSERT_TRUE(FlowList::Save(dir / "other.flo"));  // nothing loaded at all
  EXPECT_FALSE(Exists(dir / "other.flo"));
}

TEST_F(FlowListTest, SaveCreatesDirectories) {
  FlowList::Add("/files/a.zip");
  ASSERT_TRUE(FlowList::Save(dir / "out.001/01180005.pnt/00000003.hlo"));
  EXPECT_EQ(ReadFile(dir / "out.001/01180005.pnt/00000003.hlo"), "/files/a.zip\n");
}

TEST_F(FlowListTest, FailedSaveKeepsTheOldList) {
  WriteFile(dir / "n.flo", "/files/a.zip\n");
  // The new list cannot be written: the temporary name is taken by a
  // directory.
  ASSERT_TRUE(std::filesystem::create_directories(dir / "n.flo.tmp"));
  ASSERT_TRUE(FlowList::Load(dir / "n.flo"));
  FlowList::Add("/files/b.zip");
  EXPECT_FALSE(FlowList::Save(dir / "n.flo"));
  EXPECT_FALSE(FlowList::IsLoaded());
  EXPECT_EQ(ReadFile(dir / "n.flo"), "/files/a.zip\n");
}

}  // namespace
