/*
 * Tests that turn a netmail's attach subject into flow-file lines and mark them sent again.
 * AttachesToFlow splits the subject on spaces and places bare names under Cfg.FileInbound; the
 * message's KFS and TFS bits choose each line's prefix. AttachesFromFlow then rewrites the lines
 * that name subject files with '~'. Each test starts from the fixture's empty FlowList.
 */
#include "outbound/attach_flow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "outbound_fixture.h"
#include "platform/charset.h"

namespace {

class AttachFlowTest : public OutboundTest {
 protected:
  // Each test gets a new fixture, so this list starts empty every time.
  FlowList flows;
};
using Lines = std::vector<std::string>;

// KFS gives '^' and TFS gives '#'; with both bits set, KFS wins and every line gets '^'.
TEST_F(AttachFlowTest, PrefixFollowsKfsBeforeTfs) {
  Cfg.FileInbound = "/in/";
  const struct {
    std::uint32_t attr;
    Lines lines;
  } cases[] = {
      {0, {"/files/a.zip", "/in/b.zip"}},
      {cMSG::TFS, {"#/files/a.zip", "#/in/b.zip"}},
      {cMSG::KFS, {"^/files/a.zip", "^/in/b.zip"}},
      {cMSG::KFS | cMSG::TFS, {"^/files/a.zip", "^/in/b.zip"}},
  };
  for (const auto& c : cases) {
    cMSG msg = Netmail(FtnAddr(2, 5020, 2, 0));
    msg.attr |= cMSG::Att | cMSG::Loc | c.attr;
    // Leading, trailing and doubled spaces yield no empty names: exactly two lines come out, and
    // "b.zip" becomes "/in/b.zip".
    msg.SetSubject("  /files/a.zip  b.zip ");
    // Empties the shared list so each case's expected lines stand alone.
    flows.Drop();
    EXPECT_EQ(AttachesToFlow(msg, flows), 1);
    EXPECT_EQ(flows.Lines(), c.lines) << c.attr;
  }
}

// A subject of blanks names no file: the call returns 0 and adds no line.
TEST_F(AttachFlowTest, EmptySubjectListsNothing) {
  cMSG msg = Netmail(FtnAddr(2, 5020, 2, 0));
  msg.SetSubject("   ");
  EXPECT_EQ(AttachesToFlow(msg, flows), 0);
  EXPECT_TRUE(flows.Lines().empty());
}

// Matching goes by exact bytes after resolving the name: "/FILES/OTHER.ZIP" leaves
// "/files/other.zip" unmarked, while "b.zip" finds "#/in/b.zip". Lines that match get '~' in place
// of whatever prefix they had.
TEST_F(AttachFlowTest, FromFlowMarksTheFilesAsSent) {
  Cfg.FileInbound = "/in/";
  flows.Add("#/in/b.zip");
  flows.Add("^/files/a.zip");
  flows.Add("/files/other.zip");
  cMSG msg = Netmail(FtnAddr(2, 5020, 2, 0));
  msg.SetSubject("/files/a.zip /FILES/OTHER.ZIP b.zip");  // OTHER.ZIP is another file
  EXPECT_EQ(AttachesFromFlow(msg, flows), 1);
  EXPECT_EQ(flows.Lines(), (Lines{"~/in/b.zip", "~/files/a.zip", "/files/other.zip"}));
}

TEST_F(AttachFlowTest, NamesAreListedInTheFileSystemCharsetFromTheRoot) {
  ASSERT_EQ(setenv("VELKOR_OEM_CHARSET", "CP866", 1), 0);
  ASSERT_EQ(setenv("VELKOR_FS_CHARSET", "UTF-8", 1), 0);
  std::string error;
  ASSERT_TRUE(platform::InitCharsets(&error)) << error;
  // A relative inbound is joined to the current directory, so the flow line names the file from
  // the root.
  Cfg.FileInbound = "in/";  // relative: the mailer would look in its own directory
  const std::string utf8 = "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.zip";  // "файл.zip"
  const std::string in = std::filesystem::current_path().string() + "/in/";
  cMSG msg = Netmail(FtnAddr(2, 5020, 2, 0));
  msg.attr |= cMSG::Att | cMSG::KFS;
  msg.SetSubject("\xe4\xa0\xa9\xab.zip");  // the same name in CP866
  EXPECT_EQ(AttachesToFlow(msg, flows), 1);
  EXPECT_EQ(flows.Lines(), Lines{"^" + in + utf8});
  EXPECT_EQ(AttachesFromFlow(msg, flows), 1);
  EXPECT_EQ(flows.Lines(), Lines{"~" + in + utf8});
  // Restores the default charsets so later tests do not convert names.
  unsetenv("VELKOR_OEM_CHARSET");
  unsetenv("VELKOR_FS_CHARSET");
  ASSERT_TRUE(platform::InitCharsets(&error)) << error;
}

}  // namespace
