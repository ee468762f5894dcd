// The bundled example node (examples/node) runs as the README shows: the
// masks and message actions file, answer, split and delete its netmail and
// the rest is routed into its outbound; what a run writes into netmail is
// handled by the next run.
#include "rules_e2e_fixture.h"

namespace {

TEST_F(RulesE2eTest, ExampleNodeRuns) {
  std::filesystem::copy(SourceDir() + "/examples/node", dir_.path(),
                        std::filesystem::copy_options::recursive);
  RunResult r = Run({"-c", "velkor.cfg"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Left in netmail: the sysop's message with its note, and what the run
  // wrote there for the next run: the robot's answer and the three parts of
  // the long message.
  ASSERT_EQ(Names("netmail"), (Files{"7.msg", "8.msg", "9.msg", "10.msg", "11.msg"}));
  StoredMsg kept = Msg("netmail", "7.msg");
  EXPECT_EQ(kept.attr, kAttrPvt | kAttrRcvd);
  ASSERT_FALSE(kept.BodyLines().empty());
  EXPECT_EQ(kept.BodyLines()[0],
            "[Velkor: this message from 2:5020/2 was kept for Example Sysop.]");
  StoredMsg answer = Msg("netmail", "8.msg");
  EXPECT_EQ(answer.from_name, "Robot");
  EXPECT_EQ(answer.to_name, "Hub Sysop");
  EXPECT_EQ(answer.subject, "Re: ping");
  EXPECT_EQ(Names("archive").size(), 7u);
  EXPECT_TRUE(Logged("Deleted spam from Lucky Winner: Online CASINO bonus"));
  EXPECT_TRUE(Logged("   Message splitted to 3 Parts"));
  EXPECT_TRUE(Exists(dir_ / "outbound/139c0002.out"));
  EXPECT_TRUE(Exists(dir_ / "outbound/139c0002.pnt/00000007.cut"));
  EXPECT_TRUE(Exists(dir_ / "outbound.001/01180005.out"));
  EXPECT_FALSE(Exists(dir_ / "outbound/13a60001.out"));

  // The next run archives and routes the answer and the parts.
  r = Run({"-c", "velkor.cfg"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Names("netmail"), Files{"7.msg"});
  // The answer and the three parts; the sysop's message, received now, is
  // not archived a second time.
  EXPECT_EQ(Names("archive").size(), 11u);
  EXPECT_EQ(CountLogged("Route message from 2:5020/1 to 2:5030/1 via 2:5030/1"), 3);
  EXPECT_TRUE(Exists(dir_ / "outbound/13a60001.out"));
}

// The example node can be run again and again: mail that stayed is neither
// noted nor archived a second time, and nothing addressed to the node is
// routed away.
TEST_F(RulesE2eTest, ExampleNodeRunsAgainWithoutRepeatingItself) {
  std::filesystem::copy(SourceDir() + "/examples/node", dir_.path(),
                        std::filesystem::copy_options::recursive);
  ASSERT_EQ(Run({"-c", "velkor.cfg"}).status, 0);
  const std::string kept = ReadFile(dir_ / "netmail/7.msg");
  const std::string to_hub = "Route message from 2:5020/1 to 2:5020/2 via 2:5020/2";
  const int routed_to_hub = CountLogged(to_hub);
  // The second run archives and routes the robot's answer; the third finds
  // nothing new.
  ASSERT_EQ(Run({"-c", "velkor.cfg"}).status, 0);
  const Files archive = Names("archive");
  ASSERT_EQ(Run({"-c", "velkor.cfg"}).status, 0);
  EXPECT_EQ(Names("netmail"), Files{"7.msg"});
  EXPECT_EQ(ReadFile(dir_ / "netmail/7.msg"), kept);
  EXPECT_EQ(Names("archive"), archive);
  EXPECT_EQ(CountLogged("Add note templates/note.tpl to msg netmail/7.msg"), 1);
  EXPECT_FALSE(Exists(dir_ / "outbound/139c0001.out"));
  EXPECT_EQ(CountLogged(to_hub), routed_to_hub + 1) << "the robot's answer, once";
}

}  // namespace
