// Messages moved from *.MSG into a Squish or JAM area by runs killed at
// random moments (SIGKILL: nothing is cleaned up). After each kill every
// message is in the area or still in the netmail directory, at most one per
// kill is in both, and the area reads without a damaged message. A clean
// run then moves the rest, and the independent checkers find the area
// sound (sqdump.py --check, jamdump.py) with every message once or, for the
// ones a kill caught between the write and the delete, twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "e2e/msg_file.h"
#include "msgbase/squish_base.h"
#include "run_peer.h"
#include "support/file_util.h"
#include "support/log_capture.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 600;
constexpr int kKills = 4;

struct AreaKind {
  const char* name;
  char prefix;  // of the area's name in the configuration
};
void PrintTo(const AreaKind& kind, std::ostream* os) { *os << kind.name; }

class AreaKillTest : public ::testing::TestWithParam<AreaKind> {
 protected:
  // A node directory with the messages and a rule that moves them all.
  void MakeNode(const TempDir& node) {
    WriteFile(node / "velkor.cfg",
              std::string("Address: 2:5020/1\nLogFile: \"velkor.log\"\nLogLevel: 2\n"
                          "CreateMissingBase\nScanDir: \"netmail\"\nMask: * * * * * *\n"
                          "Action: Move \"") +
                  GetParam().prefix + "area/netmail\"\n");
    std::vector<MsgSpec> mails;
    for (int n = 1; n <= kMessages; ++n) {
      MsgSpec spec = LocalNetmail();
      spec.to = "2:5020/" + std::to_string(100 + n % 20);
      spec.subject = "message " + std::to_string(n);
      spec.body = {"Body of message " + std::to_string(n) + "."};
      mails.push_back(spec);
    }
    WriteMsgs(node / "netmail", mails);
  }

  std::string Area(const TempDir& node) const { return node / "area/netmail"; }

  // Subjects in the area, read with the project's own base; false when a
  // message in it is damaged.
  bool AreaSubjects(const TempDir& node, std::vector<std::string>* out) {
    const std::string name = GetParam().prefix + Area(node);
    SQUISH base(GetParam().prefix);
    if (base.Set(name, ForScan) != 1 || base.Open() != 1) return true;  // not made yet
    bool sound = true;
    for (WalkResult step = base.Rewind(); step == WalkResult::AtMessage; step = base.Next()) {
      cMSG m;
      if (base.ReadMsg(m) == ReadResult::Read)
        out->push_back(m.Subject());
      else
        sound = false;
    }
    base.Close();
    return sound;
  }

  // Subjects in the area as the independent checker reads it; its complaints
  // in *problems.
  std::vector<std::string> PeerSubjects(const TempDir& node, std::string* problems) {
    return PeerAreaSubjects(node, GetParam().prefix, Area(node), problems);
  }

  // No message lost, at most `allowed` of them twice; the area's subjects
  // are in *in_area.
  void ExpectEveryMessage(const TempDir& node, int allowed, const std::string& when,
                          std::vector<std::string>* in_area) {
    ASSERT_TRUE(AreaSubjects(node, in_area)) << when << ": a damaged message in the area";
    std::vector<std::string> subjects = *in_area;
    std::string why;
    ASSERT_TRUE(AddSubjects(node / "netmail", &subjects, &why)) << when << ": " << why;
    const MessageCopies copies = CountMessageCopies(subjects, kMessages);
    EXPECT_EQ(copies.lost, std::vector<int>{}) << when;
    EXPECT_LE(copies.extra, allowed) << when;
  }

 private:
  LogCapture screen_;
};

TEST_P(AreaKillTest, KilledWhileMovingIntoTheAreaThenACleanRunLosesNothing) {
  // The length of an uninterrupted run on this machine, right now.
  TempDir probe;
  MakeNode(probe);
  const auto t0 = std::chrono::steady_clock::now();
  RunResult full_run = RunVelkor({"-c", "velkor.cfg"}, {probe.path()});
  ASSERT_EQ(full_run.status, 0) << full_run.out << full_run.err;
  const auto full =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  std::string problems;
  EXPECT_EQ(PeerSubjects(probe, &problems).size(), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(problems, "");

  TempDir node;
  MakeNode(node);
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> moment(0, full.count());
  for (int kill_number = 1; kill_number <= kKills; ++kill_number) {
    const std::string when =
        "seed " + std::to_string(seed) + ", kill " + std::to_string(kill_number);
    const pid_t pid = StartVelkor(node.path(), {"-c", "velkor.cfg"});
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::vector<std::string> in_area;
    ExpectEveryMessage(node, kill_number, when + ", after the kill", &in_area);
  }

  const RunResult clean = RunVelkor({"-c", "velkor.cfg"}, {node.path()});
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  EXPECT_TRUE(MsgNames(node / "netmail").empty());
  const std::string when = "seed " + std::to_string(seed) + ", after the clean run";
  std::vector<std::string> in_area;
  ExpectEveryMessage(node, kKills, when, &in_area);
  problems.clear();
  EXPECT_EQ(PeerSubjects(node, &problems), in_area) << when;
  EXPECT_EQ(problems, "") << when;
}

INSTANTIATE_TEST_SUITE_P(SquishAndJam, AreaKillTest,
                         ::testing::Values(AreaKind{"Squish", '$'}, AreaKind{"Jam", '@'}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
