#include "outbound/attach_flow.h"

#include <gtest/gtest.h>

#include "outbound_fixture.h"

namespace {

using AttachFlowTest = OutboundTest;
using Lines = std::vector<std::string>;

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
    msg.SetSubject("  /files/a.zip  b.zip ");
    FlowList::Drop();
    EXPECT_EQ(AttachesToFlow(msg), 1);
    EXPECT_EQ(FlowList::Lines(), c.lines) << c.attr;
  }
}

TEST_F(AttachFlowTest, EmptySubjectListsNothing) {
  cMSG msg = Netmail(FtnAddr(2, 5020, 2, 0));
  msg.SetSubject("   ");
  EXPECT_EQ(AttachesToFlow(msg), 0);
  EXPECT_TRUE(FlowList::Lines().empty());
}

TEST_F(AttachFlowTest, FromFlowMarksTheFilesAsSent) {
  Cfg.FileInbound = "/in/";
  FlowList::Add("#/in/b.zip");
  FlowList::Add("^/files/a.zip");
  FlowList::Add("/files/other.zip");
  cMSG msg = Netmail(FtnAddr(2, 5020, 2, 0));
  msg.SetSubject("/FILES/A.ZIP b.zip");
  EXPECT_EQ(AttachesFromFlow(msg), 1);
  EXPECT_EQ(FlowList::Lines(), (Lines{"~/in/b.zip", "~/files/a.zip", "/files/other.zip"}));
}

}  // namespace
