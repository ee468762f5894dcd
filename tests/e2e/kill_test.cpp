// Routing runs stopped at random moments: killed with SIGKILL (nothing can
// be cleaned up) or asked to stop with SIGTERM. Whatever the moment, no
// message may be lost, each packet must be readable to its last whole
// message, and a clean run afterwards must route the rest, each message
// exactly once, and leave nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "e2e/msg_file.h"
#include "msgbase/squish_base.h"
#include "outbound/outbound.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "support/file_util.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 1000;
constexpr int kDestinations = 20;

std::uint16_t Word(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

// Reads a packet byte by byte: the 58-byte header, packed messages (type 2,
// 34-byte fixed part, four NUL-terminated fields) and the end word. Adds the
// subjects to *subjects; false when the packet is damaged before its end
// word. Bytes behind the end word (a kill between the two writes of an
// append) are not seen by readers; they are allowed unless `exact`.
bool ReadPacket(const std::string& path, bool exact, std::vector<std::string>* subjects,
                std::string* why) {
  const std::string b = ReadFile(path);
  if (b.size() < 60) {
    *why = path + ": " + std::to_string(b.size()) + " bytes";
    return false;
  }
  std::size_t at = 58;
  for (;;) {
    if (at + 2 > b.size()) break;
    const std::uint16_t type = Word(b, at);
    if (type == 0) {
      if (at + 2 == b.size() || !exact) return true;
      break;
    }
    if (type != 2 || at + 34 > b.size()) break;
    at += 34;
    std::string fields[4];
    bool whole = true;
    for (std::string& field : fields) {
      const std::size_t nul = b.find('\0', at);
      if (nul == std::string::npos) {
        whole = false;
        break;
      }
      field = b.substr(at, nul - at);
      at = nul + 1;
    }
    if (!whole) break;
    subjects->push_back(fields[2]);
  }
  *why = path + ": damaged at byte " + std::to_string(at) + " of " + std::to_string(b.size());
  return false;
}

// The netmail base of a test: a directory of *.MSG files, or a Squish or
// JAM area in that directory.
class KillTest : public ::testing::Test {
 protected:
  explicit KillTest(char area_kind = 0) : areaKind_(area_kind) {}

  void SetUp() override {
    WriteConfig("");
    if (areaKind_ != 0) {
      fs::create_directories(dir / "netmail");
      ResetRunState();
      Cfg.CreateMissingBase = true;
      area_ = std::make_unique<SQUISH>(areaKind_);
      ASSERT_EQ(area_->Set(AreaName(), ForWrite), 1);
      ASSERT_EQ(area_->Open(), 1);
    }
    for (int n = 1; n <= kMessages; ++n) {
      MsgSpec spec;
      spec.from = "2:5020/1";
      spec.to = "2:5020/" + std::to_string(100 + n % kDestinations);
      spec.subject = "message " + std::to_string(n);
      spec.attr = kAttrPvt | kAttrLocal;
      spec.body = {"Body of message " + std::to_string(n) + "."};
      if (areaKind_ == 0) {
        WriteMsg(dir / "netmail", n, spec);
        continue;
      }
      cMSG m;
      m.fromAddr = FtnAddr(2, 5020, 1, 0);
      m.toAddr = FtnAddr(2, 5020, static_cast<std::uint16_t>(100 + n % kDestinations), 0);
      m.SetFromName("Sysop");
      m.SetToName("Postmaster");
      m.SetSubject(spec.subject);
      m.attr |= cMSG::Pvt | cMSG::Loc;
      m.SetBody(spec.body[0] + "\r");
      ASSERT_EQ(area_->WriteNewMsg(m), 1);
    }
    if (area_) area_->Close();
  }
  void TearDown() override {
    area_.reset();
    ResetRunState();
  }

  // The base's name in the configuration.
  std::string BaseName() const {
    return areaKind_ == 0 ? std::string("netmail") : std::string(1, areaKind_) + "netmail/area";
  }
  std::string AreaName() const { return areaKind_ + (dir / "netmail/area"); }

  // The subjects of the messages left in the base.
  bool AddBaseSubjects(std::vector<std::string>* subjects, std::string* why) {
    if (areaKind_ == 0) return AddSubjects(dir / "netmail", subjects, why);
    if (area_->Open() != 1) {
      *why = "the area cannot be opened: " + area_->LastProblem();
      return false;
    }
    for (WalkResult step = area_->Rewind(); step == WalkResult::AtMessage; step = area_->Next()) {
      cMSG m;
      if (area_->ReadMsg(m) != ReadResult::Read) {
        *why = "message " + area_->MsgName() + " cannot be read";
        area_->Close();
        return false;
      }
      subjects->push_back(m.Subject());
    }
    area_->Close();
    return true;
  }

  bool BaseIsEmpty() {
    std::vector<std::string> left;
    std::string why;
    return areaKind_ == 0 ? MsgNames(dir / "netmail").empty()
                          : AddBaseSubjects(&left, &why) && left.empty();
  }

  // The configuration with global statements added before the scan.
  void WriteConfig(const std::string& globals) {
    WriteFile(dir / "velkor.cfg",
              "Address: 2:5020/1\nLogFile: \"velkor.log\"\nLogLevel: 2\n"
              "Outbound: \"outbound\"\nSemaphore: 5 \"velkor.sem\"\n"
              "KillRoutedMessage: Always\n" + globals +
              "ScanDir: \"" + BaseName() + "\"\nMask: " + mask_ + "\nAction: Route Normal %\n");
  }

  pid_t Start() { return StartVelkor(dir.path(), {"-c", "velkor.cfg"}); }

  // Every message's subject in the packets and in the base; false (with
  // the reason) when a packet is damaged.
  bool Subjects(bool exact, std::vector<std::string>* subjects, std::string* why) {
    if (fs::exists(dir / "outbound")) {
      for (const auto& e : fs::recursive_directory_iterator(dir / "outbound")) {
        if (e.path().extension() == ".out" && !ReadPacket(e.path(), exact, subjects, why))
          return false;
      }
    }
    return AddBaseSubjects(subjects, why);
  }

  // No message lost, at most `allowed` of them twice.
  void ExpectEveryMessage(int allowed, bool exact, const std::string& when) {
    std::vector<std::string> subjects;
    std::string why;
    ASSERT_TRUE(Subjects(exact, &subjects, &why)) << when << ": " << why;
    const MessageCopies copies = CountMessageCopies(subjects, kMessages);
    EXPECT_EQ(copies.lost, std::vector<int>{}) << when;
    EXPECT_LE(copies.extra, allowed) << when;
  }

  // Runs the binary with args `kills` times and kills it (SIGKILL) at a
  // random moment within the length of an uninterrupted run on this machine,
  // right now (measured on a copy of the directory); check(kill number,
  // "seed S, kill N") after each kill. Returns "seed S".
  std::string KillAtRandomMoments(const std::vector<std::string>& args, int kills,
                                  const std::function<void(int, const std::string&)>& check) {
    TempDir probe;
    fs::copy(dir.path(), probe.path(), fs::copy_options::recursive);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(RunVelkor(args, {probe.path()}).status, 0);
    const auto full = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - t0);
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> moment(0, full.count());
    for (int kill_number = 1; kill_number <= kills; ++kill_number) {
      const pid_t pid = StartVelkor(dir.path(), args);
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      check(kill_number, "seed " + std::to_string(seed) + ", kill " + std::to_string(kill_number));
    }
    return "seed " + std::to_string(seed);
  }

  // Busy flags, temporary files, route journals and the semaphore left in
  // the directory.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      const std::string ext = e.path().extension();
      if (ext == ".bsy" || ext == ".tmp" || ext == ".sem" || ext == ".route")
        left.push_back(e.path());
    }
    return left;
  }

  void KillThenCleanRun(int in_flight);
  void KillThenCleanRunBySubject();

  TempDir dir;
  std::string mask_ = "* * * * * *";
  const char areaKind_;
  std::unique_ptr<SQUISH> area_;
};

// Killed at random moments, then a clean run: no message lost, none twice,
// nothing left behind. After each kill up to in_flight messages of that run
// may stand both in their packet and in the base, until the next run
// settles them.
void KillTest::KillThenCleanRun(int in_flight) {
  constexpr int kKills = 4;
  const std::string seed = KillAtRandomMoments(
      {"-c", "velkor.cfg"}, kKills, [this, in_flight](int kill_number, const std::string& when) {
        ExpectEveryMessage(kill_number * in_flight, false, when + ", after the kill");
      });
  const RunResult clean = RunVelkor({"-c", "velkor.cfg"}, {dir.path()});
  EXPECT_EQ(clean.status, 0) << clean.out;
  EXPECT_TRUE(BaseIsEmpty());
  ExpectEveryMessage(0, true, seed + ", after the clean run");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(KillTest, KilledAtRandomMomentsThenACleanRunLosesNothing) { KillThenCleanRun(1); }

// With SyncOutbound the sources of a batch wait for its sync: a kill may
// find a whole batch routed and still in the base, and the next run still
// sends each message once.
TEST_F(KillTest, KilledAtRandomMomentsWithSyncOutboundThenACleanRunLosesNothing) {
  WriteConfig("SyncOutbound\n");
  KillThenCleanRun(kSyncBatch + 1);
}

// The same from a Squish and from a JAM area: the journal names a message
// there by its area and key, and the next run finishes its deletion.
class KillSquishTest : public KillTest {
 protected:
  KillSquishTest() : KillTest('$') {}
};
class KillJamTest : public KillTest {
 protected:
  KillJamTest() : KillTest('@') {}
};

TEST_F(KillSquishTest, KilledAtRandomMomentsThenACleanRunLosesNothing) { KillThenCleanRun(1); }
TEST_F(KillJamTest, KilledAtRandomMomentsThenACleanRunLosesNothing) { KillThenCleanRun(1); }

// A mask on the subject alone: the scan looks at each message's header
// first and reads whole only those it may route, while the kills in place,
// the route journal and the recovery work under it. Killed at random
// moments, then a clean run: each message once, the routed ones (subjects
// "message 1...") in the packets and every other one still in the area.
void KillTest::KillThenCleanRunBySubject() {
  mask_ = "* * * * \"message 1*\" *";
  WriteConfig("");
  const std::string seed = KillAtRandomMoments(
      {"-c", "velkor.cfg"}, 4, [this](int kill_number, const std::string& when) {
        ExpectEveryMessage(kill_number, false, when + ", after the kill");
      });
  const RunResult clean = RunVelkor({"-c", "velkor.cfg"}, {dir.path()});
  EXPECT_EQ(clean.status, 0) << clean.out;
  ExpectEveryMessage(0, true, seed + ", after the clean run");
  std::vector<std::string> left;
  std::string why;
  ASSERT_TRUE(AddBaseSubjects(&left, &why)) << why;
  for (const std::string& subject : left) EXPECT_NE(subject.rfind("message 1", 0), 0u) << subject;
  // 1, 10-19, 100-199 and 1000 are routed.
  EXPECT_EQ(left.size(), static_cast<std::size_t>(kMessages - 112)) << seed;
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(KillSquishTest, KilledWhileRoutingBySubjectThenACleanRunLosesNothing) {
  KillThenCleanRunBySubject();
}
TEST_F(KillJamTest, KilledWhileRoutingBySubjectThenACleanRunLosesNothing) {
  KillThenCleanRunBySubject();
}

TEST_F(KillTest, StopSignalsFinishTheWriteAndCleanUp) {
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment(0, 150);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    const std::string when =
        "seed " + std::to_string(seed) + ", signal " + std::to_string(signal_number);
    const pid_t pid = Start();
    // The signals are caught once start-up has begun; the semaphore shows
    // that the run is under way.
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 5000 && !fs::exists(dir / "velkor.sem"); ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
      kill(pid, signal_number);
      waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status)) << when;
    // Too early for the handler, or a run that had finished, exits 0; a
    // stopped run tells the signal.
    if (WEXITSTATUS(status) != 0) {
      EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number) << when;
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << when;
    ExpectEveryMessage(0, true, when);
  }
}

}  // namespace

namespace {

// The outbound unpack ("-u") killed at random moments: each message leaves
// its packet once it is in TempMail, so a kill writes at most the message in
// flight twice, and a clean unpack afterwards takes the rest.
class UnpackKillTest : public KillTest {
 protected:
  void SetUp() override {
    KillTest::SetUp();
    // The messages go into the outbound first, in packets of 50 each.
    ASSERT_EQ(RunVelkor({"-c", "velkor.cfg"}, {dir.path()}).status, 0);
    ASSERT_TRUE(MsgNames(dir / "netmail").empty());
    fs::create_directories(dir / "temp");
    WriteFile(dir / "velkor.cfg",
              "Address: 2:5020/1\nLogFile: \"velkor.log\"\nLogLevel: 2\n"
              "Outbound: \"outbound\"\nSemaphore: 5 \"velkor.sem\"\nTempMail: \"temp\"\n");
  }
  // No message lost, at most `allowed` of them twice. A kill while a
  // message file is written leaves it short (the message is still in its
  // packet): at most `allowed` of those too.
  // A kill between the two writes that cut an unpacked message off its
  // packet leaves that message's remains behind the end word, where no
  // reader looks: right after a kill a packet need only be whole up to its
  // end word (`exact` false).
  void ExpectEveryUnpackedMessage(int allowed, bool exact, const std::string& when) {
    std::vector<std::string> subjects;
    std::string why;
    ASSERT_TRUE(Subjects(exact, &subjects, &why)) << when << ": " << why;
    int cut = 0;
    for (const std::string& name : MsgNames(dir / "temp")) {
      StoredMsg msg;
      if (ReadMsg(dir / ("temp/" + name), &msg)) {
        subjects.push_back(msg.subject);
      } else {
        ++cut;
      }
    }
    EXPECT_LE(cut, allowed) << when;
    const MessageCopies copies = CountMessageCopies(subjects, kMessages);
    EXPECT_EQ(copies.lost, std::vector<int>{}) << when;
    EXPECT_LE(copies.extra, allowed) << when;
  }
};

TEST_F(UnpackKillTest, KilledUnpacksWriteAtMostTheMessageInFlightTwice) {
  constexpr int kKills = 6;
  const std::string seed = KillAtRandomMoments(
      {"-c", "velkor.cfg", "-u"}, kKills, [this](int kill_number, const std::string& when) {
        ExpectEveryUnpackedMessage(kill_number, false, when + ", after the kill");
      });
  const RunResult clean = RunVelkor({"-c", "velkor.cfg", "-u"}, {dir.path()});
  EXPECT_EQ(clean.status, 0) << clean.out;
  ExpectEveryUnpackedMessage(kKills, true, seed + ", after the clean run");
  std::vector<std::string> packets;
  for (const auto& e : fs::recursive_directory_iterator(dir / "outbound")) {
    if (e.is_regular_file()) packets.push_back(e.path());
  }
  EXPECT_EQ(packets, std::vector<std::string>{});
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

}  // namespace
