/*
 * Tests FlowList and the helpers that name and split flow lines. A list is read with Load, changed
 * with Add and Remove, and written with Save, which writes a temporary and then replaces the flow
 * file. Lines marked '~' are dropped on save, and a file left with no lines is deleted. The list
 * stays loaded only until Save, whether the save succeeds or fails. The last test forks children
 * that stop the save after each write in turn, then checks that the file on disk is whole and that
 * recovery cleans up.
 */
#include "outbound/flow_list.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "outbound/outbound_recovery.h"
#include "outbound_fixture.h"
#include "run/stale_temporary.h"
#include "support/faulty_file_system.h"

namespace {

class FlowListTest : public OutboundTest {
 protected:
  FlowList flows;
};
using Lines = std::vector<std::string>;

// FlowPathOf swaps the last two characters of a name for "lo": ".cut" becomes ".clo", ".out"
// becomes ".olo", and ".hlo" stays as it is. For 2:5020/2, 5020 is 0x139c and 2 is 0x0002, giving
// "139c0002". The flavour then picks the first letter: 'f' for normal and 'd' for direct.
TEST_F(FlowListTest, FlowPathReplacesTheLastTwoCharacters) {
  EXPECT_EQ(FlowPathOf("/o/139c0002.cut"), "/o/139c0002.clo");
  EXPECT_EQ(FlowPathOf("/o/139c0002.out"), "/o/139c0002.olo");
  EXPECT_EQ(FlowPathOf("/o/139c0002.hlo"), "/o/139c0002.hlo");
  EXPECT_EQ(FlowPathFor(FtnAddr(2, 5020, 2, 0), FlavourNormal), outbound + "/139c0002.flo");
  EXPECT_EQ(FlowPathFor(FtnAddr(2, 5020, 2, 0), FlavourDirect), outbound + "/139c0002.dlo");
}

// Only the first character can be a prefix, and only '#', '^' or '~': "##x" keeps one '#' in the
// file name, and a '#' in the middle of a line is not a prefix.
TEST_F(FlowListTest, LinesSplitIntoTheirOnePrefixAndTheFile) {
  const struct {
    const char* line;
    char prefix;
    const char* file;
  } cases[] = {
      {"/f/a.zip", '\0', "/f/a.zip"}, {"#/f/a.zip", '#', "/f/a.zip"},
      {"^/f/a.zip", '^', "/f/a.zip"},  {"~/f/a.zip", '~', "/f/a.zip"},
      {"##/f/a.zip", '#', "#/f/a.zip"}, {"#", '#', ""},
      {"", '\0', ""},                 {"a#b", '\0', "a#b"},
  };
  for (const auto& c : cases) {
    const FlowLineParts parts = SplitFlowLine(c.line);
    EXPECT_EQ(parts.prefix, c.prefix) << c.line;
    EXPECT_EQ(parts.file, c.file) << c.line;
  }
}

// A flow file that does not exist loads as an empty list that counts as loaded.
TEST_F(FlowListTest, MissingFileGivesEmptyList) {
  EXPECT_TRUE(flows.Load(dir / "none.flo"));
  EXPECT_TRUE(flows.IsLoaded());
  EXPECT_TRUE(flows.Lines().empty());
}

// CRLF endings are trimmed, blank lines are skipped, a 1500-character line is kept whole, and only
// byte-identical lines count as duplicates. Adding an empty line adds nothing.
TEST_F(FlowListTest, LoadKeepsLinesAndSkipsExactDuplicatesOnly) {
  // "a.zip" and "A.ZIP" are two files here: only the same bytes are the same line.
  const std::string long_path = "/files/" + std::string(1500, 'L');
  WriteFile(dir / "n.flo",
            "#/files/A.ZIP\r\n^/files/b.zip\n\n" + long_path + "\n#/FILES/a.zip\n#/files/A.ZIP\n");
  ASSERT_TRUE(flows.Load(dir / "n.flo"));
  EXPECT_EQ(flows.Lines(),
            (Lines{"#/files/A.ZIP", "^/files/b.zip", long_path, "#/FILES/a.zip"}));

  flows.Add("^/files/b.zip");  // the same line
  flows.Add("^/FILES/B.ZIP");  // another file
  flows.Add("/files/b.zip");   // other prefix: another line
  flows.Add("");
  EXPECT_EQ(flows.Lines(), (Lines{"#/files/A.ZIP", "^/files/b.zip", long_path, "#/FILES/a.zip",
                                      "^/FILES/B.ZIP", "/files/b.zip"}));
}

// A relative name is joined to the current directory and "./" is dropped. An absolute name only
// gets its prefix.
TEST_F(FlowListTest, FlowLinesNameFilesFromTheRoot) {
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(FlowLine("^", "/o/0000abcd.pkt"), "^/o/0000abcd.pkt");
  EXPECT_EQ(FlowLine("#", "files/a.zip"), "#" + cwd + "/files/a.zip");
  EXPECT_EQ(FlowLine("", "./a.zip"), cwd + "/a.zip");
}

// A directory in place of the flow file makes Load fail and leaves the list unloaded.
TEST_F(FlowListTest, UnreadableFlowFileFails) {
  ASSERT_TRUE(std::filesystem::create_directories(dir / "d.flo"));
  EXPECT_FALSE(flows.Load(dir / "d.flo"));
  EXPECT_FALSE(flows.IsLoaded());
}

TEST_F(FlowListTest, RemoveMarksLinesAndSaveDropsThem) {
  WriteFile(dir / "n.clo", "#/files/a.zip\n^/files/b.zip\n/files/c.zip\n");
  // Loading the ".cut" name reads "n.clo", by way of FlowPathOf.
  ASSERT_TRUE(flows.Load(dir / "n.cut"));
  flows.Remove("/files/a.zip");
  flows.Remove("/FILES/B.ZIP");  // another file
  flows.Remove("/files/c.zip");
  EXPECT_EQ(flows.Lines(), (Lines{"~/files/a.zip", "^/files/b.zip", "~files/c.zip"}));
  // Save writes only the unmarked lines, logs each deleted file, and leaves no temporary behind:
  // the directory then holds only "n.clo".
  ASSERT_TRUE(flows.Save(dir / "n.cut"));
  EXPECT_FALSE(flows.IsLoaded());
  EXPECT_EQ(ReadFile(dir / "n.clo"), "^/files/b.zip\n");
  EXPECT_EQ(ListDir(dir.path()), (Lines{"n.clo"}));
  const Lines log = LogNow();
  EXPECT_NE(std::find(log.begin(), log.end(), "Delete /files/a.zip from ?lo"), log.end());
}

// A line already marked '~' in the file counts as sent too, so removing the last unmarked line
// makes Save delete the file.
TEST_F(FlowListTest, SaveDeletesAFlowFileWhoseLinesAreAllSent) {
  WriteFile(dir / "n.flo", "/files/a.zip\n~/files/b.zip\n");
  ASSERT_TRUE(flows.Load(dir / "n.flo"));
  flows.Remove("/files/a.zip");
  ASSERT_TRUE(flows.Save(dir / "n.flo"));
  EXPECT_FALSE(Exists(dir / "n.flo"));
}

// A loaded empty list leaves an existing empty file in place. A save with nothing loaded and
// nothing added creates no file.
TEST_F(FlowListTest, EmptyListLeavesThePollFileAlone) {
  WriteFile(dir / "n.flo", "");
  ASSERT_TRUE(flows.Load(dir / "n.flo"));
  ASSERT_TRUE(flows.Save(dir / "n.flo"));
  EXPECT_TRUE(Exists(dir / "n.flo"));
  ASSERT_TRUE(flows.Save(dir / "other.flo"));  // nothing loaded at all
  EXPECT_FALSE(Exists(dir / "other.flo"));
}

// A list that was never loaded can still be saved with added lines, and Save creates the zone and
// point directories on the way.
TEST_F(FlowListTest, SaveCreatesDirectories) {
  flows.Add("/files/a.zip");
  ASSERT_TRUE(flows.Save(dir / "out.001/01180005.pnt/00000003.hlo"));
  EXPECT_EQ(ReadFile(dir / "out.001/01180005.pnt/00000003.hlo"), "/files/a.zip\n");
}

// When the new list cannot be written, Save returns false, the old file keeps its text, and the
// list is no longer loaded.
TEST_F(FlowListTest, FailedSaveKeepsTheOldList) {
  WriteFile(dir / "n.flo", "/files/a.zip\n");
  // The new list cannot be written: the temporary name is taken by a
  // directory.
  ASSERT_TRUE(std::filesystem::create_directories(TemporaryNameFor(dir / "n.flo")));
  ASSERT_TRUE(flows.Load(dir / "n.flo"));
  flows.Add("/files/b.zip");
  EXPECT_FALSE(flows.Save(dir / "n.flo"));
  EXPECT_FALSE(flows.IsLoaded());
  EXPECT_EQ(ReadFile(dir / "n.flo"), "/files/a.zip\n");
}

// A save stopped after each of its writes in turn, in a process that then
// ends as a killed run would: the flow file is the old list or the new one
// whole, the next run's recovery removes the temporary left behind, and the
// next save succeeds.
TEST_F(FlowListTest, SaveStoppedAfterEachWriteLeavesTheOldOrTheNewFile) {
  // The normal-flavour flow file of 2:5020/2.
  const std::string flow = outbound + "/139c0002.flo";
  const struct {
    const char* what;
    std::optional<std::string> old_text;  // none: no flow file yet
    Lines add;
    Lines remove;
    std::optional<std::string> new_text;  // none: the flow file goes
  } cases[] = {
      {"new file", std::nullopt, {"^/files/a.zip"}, {}, "^/files/a.zip\n"},
      {"line added", "#/files/a.zip\n", {"/files/b.zip"}, {}, "#/files/a.zip\n/files/b.zip\n"},
      {"line sent", "#/files/a.zip\n/files/b.zip\n", {}, {"/files/a.zip"}, "/files/b.zip\n"},
      {"all sent", "/files/a.zip\n", {}, {"/files/a.zip"}, std::nullopt},
  };
  // Rebuilds the outbound from scratch, so every run, forked or not, starts from the case's old
  // text.
  const auto reset = [&](const auto& c) {
    std::filesystem::remove_all(outbound);
    std::filesystem::create_directories(outbound);
    if (c.old_text) WriteFile(flow, *c.old_text);
  };
  // One full Load, Add, Remove and Save. A failed Load returns false before any change.
  const auto change = [&](FlowList& list, const auto& c) {
    if (!list.Load(flow)) return false;
    for (const std::string& line : c.add) list.Add(line);
    for (const std::string& name : c.remove) list.Remove(name);
    return list.Save(flow);
  };
  const auto text_of = [&]() -> std::optional<std::string> {
    if (!Exists(flow)) return std::nullopt;
    return ReadFile(flow);
  };
  for (const auto& c : cases) {
    reset(c);
    // A first, unstopped run counts the writes a save makes. Each of them is then stopped in turn.
    FaultyFileSystem counting;
    {
      FlowList list(counting);
      ASSERT_TRUE(change(list, c)) << c.what;
    }
    ASSERT_EQ(text_of(), c.new_text) << c.what;
    const int writes = counting.Writes();
    ASSERT_GT(writes, 0) << c.what;
    for (int n = 0; n < writes; ++n) {
      SCOPED_TRACE(std::string(c.what) + ", stopped after write " + std::to_string(n) + "\n" +
                   counting.JournalText());
      reset(c);
      // The child stops at write n and ends with _exit, skipping destructors the way a killed run
      // would. It exits 0 only when the change reports failure.
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        FaultyFileSystem stop;
        stop.FailWrite(n);
        FlowList list(stop);
        _exit(change(list, c) ? 1 : 0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "the stopped save reported success";
      const std::optional<std::string> left = text_of();
      // Atomicity: the flow file is never a mix of the old and new text.
      EXPECT_TRUE(left == c.old_text || left == c.new_text) << left.value_or("(none)");

      // Recovery must remove the leftover temporary, so only the flow file, if any, remains.
      RecoverOutbound();
      EXPECT_EQ(ListDir(outbound), left ? Lines{"139c0002.flo"} : Lines{});
      // A fresh list on the real file system must still reach the new text after the interrupted
      // attempt.
      FlowList again;
      ASSERT_TRUE(change(again, c));
      EXPECT_EQ(text_of(), c.new_text);
    }
  }
}

}  // namespace
