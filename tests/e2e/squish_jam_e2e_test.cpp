// Squish ("$") and JAM ("@") bases with the real binary: netmail copied
// from *.MSG into JAM, moved from JAM into Squish, rewritten there and
// routed from it gives the same packets as routing from *.MSG.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "e2e/msg_file.h"
#include "msgbase/squish_base.h"
#include "support/file_util.h"
#include "support/log_capture.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// Local netmails from the node's sysop: to a node, another node and a point.
std::vector<MsgSpec> Mails() {
  MsgSpec a = LocalNetmail(), b = a, c = a;
  b.to = "2:5020/3";
  b.subject = "second";
  c.to = "2:5020/2.7";
  c.subject = "to a point";
  return {a, b, c};
}

// Every packet of the outbound, name and messages, our Via lines and the
// MSGID serials and the packet header (time of creation) left out.
Lines Packets(const std::string& node) {
  Lines out;
  const std::string outbound = node + "/outbound";
  if (!std::filesystem::exists(outbound)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(outbound)) {
    if (!e.is_regular_file()) continue;
    const std::string bytes = ReadFile(e.path().string());
    out.push_back(std::filesystem::relative(e.path(), node).string() + ": " +
                  std::regex_replace(bytes.substr(std::min<std::size_t>(58, bytes.size())),
                                     std::regex("\x01(Via|MSGID:) [^\r]*\r"), ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Subjects of a Squish or JAM area, read with the project's own base.
Lines Subjects(const std::string& name) {
  Lines out;
  SQUISH base(name[0]);
  if (base.Set(name, ForScan) != 1 || base.Open() != 1) return out;
  for (WalkResult step = base.Rewind(); step == WalkResult::AtMessage; step = base.Next()) {
    cMSG m;
    if (base.ReadMsg(m) == ReadResult::Read) out.push_back(m.Subject());
  }
  base.Close();
  return out;
}

const std::string kHead =
    "Address: 2:5020/1\nLogFile: \"velkor.log\"\nOutbound: \"outbound\"\nCreateMissingBase\n";
const std::string kRoute = "Mask: * * * * * *\nAction: Route Crash %\n";

// The outbound of the mails routed straight from *.MSG: what routing them
// from any other kind of base must give.
Lines RoutedFromMsg() {
  TempDir plain;
  WriteMsgs(plain / "netmail", Mails());
  WriteFile(plain / "velkor.cfg", kHead + "ScanDir: \"netmail\"\n" + kRoute);
  RunResult r = RunVelkor({"-c", "velkor.cfg"}, {plain.path()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return Packets(plain.path());
}

// The areas are read here through the project's own base, whose log lines
// stay off the screen.
class SquishJamE2eTest : public ::testing::Test {
 private:
  LogCapture screen_;
};

TEST_F(SquishJamE2eTest, CopyMoveRewriteAndRouteThroughJamAndSquish) {
  const Lines expected = RoutedFromMsg();
  ASSERT_EQ(expected.size(), 3u);

  // The same messages copied into a JAM and a Squish area, moved from JAM
  // into a second Squish area, and rewritten in the Squish area.
  TempDir node;
  WriteMsgs(node / "netmail", Mails());
  WriteFile(node / "velkor.cfg",
            kHead + "ScanDir: \"netmail\"\nMask: * * * * * *\nAction: Copy \"@jam/netmail\"\n" +
                "Action: Copy \"$squish/netmail\"\n" +
                "ScanDir: \"@jam/netmail\"\nMask: * * * * * *\nAction: Move \"$squish/moved\"\n" +
                "ScanDir: \"$squish/netmail\"\nMask: * * * * \"second\" *\n" +
                "Action: Rewrite * * * * \"second, rewritten\" *\n");
  RunResult r = RunVelkor({"-c", "velkor.cfg"}, {node.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(MsgNames(node / "netmail").size(), 3u);
  EXPECT_EQ(Subjects("@" + node / "jam/netmail"), Lines{});
  EXPECT_EQ(Subjects("$" + node / "squish/moved"), (Lines{"Hello", "second", "to a point"}));
  EXPECT_EQ(Subjects("$" + node / "squish/netmail"),
            (Lines{"Hello", "second, rewritten", "to a point"}));

  // Then the Squish area is routed, the rewritten subject put back first.
  WriteFile(node / "velkor.cfg", kHead +
                                     "ScanDir: \"$squish/netmail\"\nMask: * * * * \"second*\" *\n" +
                                     "Action: Rewrite * * * * \"second\" *\n" +
                                     "ScanDir: \"$squish/netmail\"\n" + kRoute);
  r = RunVelkor({"-c", "velkor.cfg"}, {node.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Packets(node.path()), expected);
  EXPECT_EQ(Subjects("$" + node / "squish/netmail"), Lines{}) << "KillRoutedMessage default";
}

TEST_F(SquishJamE2eTest, RoutingStraightFromJamGivesThePacketsOfMsg) {
  const Lines expected = RoutedFromMsg();
  ASSERT_EQ(expected.size(), 3u);
  TempDir node;
  WriteMsgs(node / "netmail", Mails());
  WriteFile(node / "velkor.cfg", kHead +
                                     "ScanDir: \"netmail\"\nMask: * * * * * *\n"
                                     "Action: Move \"@jam/netmail\"\n" +
                                     "ScanDir: \"@jam/netmail\"\n" + kRoute);
  RunResult r = RunVelkor({"-c", "velkor.cfg"}, {node.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(MsgNames(node / "netmail").empty());
  EXPECT_EQ(Packets(node.path()), expected);
  EXPECT_EQ(Subjects("@" + node / "jam/netmail"), Lines{}) << "routed messages are deleted";
}

}  // namespace

// Writing into an area cut short never puts new data where a message still
// points: the write fails, the files stay as they were, the cut message
// stays unreadable (not an empty message from 0:0/0, not another message's
// text), and the message that was to be written stays in its base.
TEST_F(SquishJamE2eTest, AWriteIntoAnAreaCutShortFailsAndLeavesItAsItWas) {
  for (const char* area : {"@jam/netmail", "$squish/netmail"}) {
    SCOPED_TRACE(area);
    TempDir node;
    const std::vector<MsgSpec> mails = Mails();
    WriteMsgs(node / "netmail", {mails[0], mails[1]});
    WriteFile(node / "velkor.cfg", kHead + "ScanDir: \"netmail\"\nMask: * * * * * *\n" +
                                       "Action: Move \"" + area + "\"\n");
    RunResult r = RunVelkor({"-c", "velkor.cfg"}, {node.path()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string name = std::string(1, area[0]) + (node / (area + 1));
    ASSERT_EQ(Subjects(name), (Lines{"Hello", "second"}));
    // The text of the second message (JAM) or its frame (Squish) loses its
    // last bytes.
    const std::string cut = node / (std::string(area + 1) + (area[0] == '@' ? ".jdt" : ".sqd"));
    const std::string bytes = ReadFile(cut);
    WriteFile(cut, bytes.substr(0, bytes.size() - 3));
    std::vector<std::string> before;
    for (const std::string& f : FilesBelow(node.path()))
      if (f.find("netmail.") != std::string::npos) before.push_back(ReadFile(node / f));

    WriteMsgs(node / "netmail", {mails[2]});
    r = RunVelkor({"-c", "velkor.cfg"}, {node.path()});
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Error writing message"), std::string::npos) << r.out;
    std::vector<std::string> after;
    for (const std::string& f : FilesBelow(node.path()))
      if (f.find("netmail.") != std::string::npos) after.push_back(ReadFile(node / f));
    EXPECT_TRUE(after == before) << "the area's files changed";
    EXPECT_EQ(MsgNames(node / "netmail").size(), 1u) << "the message to move stays";
    EXPECT_EQ(Subjects(name), Lines{"Hello"});
  }
}
