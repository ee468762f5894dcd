// A packet directory ("#dir") walked by the real binary when some of its
// packets are damaged, still being written, or cannot be rewritten, and when
// a killed run left the copy of a rewrite behind. The packets are written
// here byte by byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>

#include "e2e/msg_file.h"
#include "support/file_util.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string Le16(unsigned value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// A type 2+ header from 2:5020/7 to 2:5020/1 without a password.
std::string Header() {
  std::string h;
  h += Le16(7) + Le16(1);                                              // origNode, destNode
  h += Le16(2026) + Le16(0) + Le16(1) + Le16(12) + Le16(0) + Le16(0);  // date and time
  h += Le16(0) + Le16(2);                                              // baud, packet type 2
  h += Le16(5020) + Le16(5020);                                        // origNet, destNet
  h += std::string("\xFF\x01", 2);                                     // product, revision
  h += std::string(8, '\0');                                           // password
  h += Le16(2) + Le16(2) + Le16(0);                                    // zones, auxNet
  h += Le16(0x0100) + std::string("\x0C\x03", 2) + Le16(0x0001);       // capability word
  h += Le16(2) + Le16(2) + Le16(0) + Le16(0) + std::string(4, '\0');
  return h;  // 58 bytes
}

// A packed message from 2:5020/7 to 2:5020/1 with this subject.
std::string Packed(const std::string& subject, const std::string& body = "") {
  std::string m = Le16(2) + Le16(7) + Le16(1) + Le16(5020) + Le16(5020);
  m += Le16(0x0001) + Le16(0);  // Pvt, cost
  m += std::string("01 Jan 26  12:00:00", 19) + '\0';
  m += std::string("Sysop") + '\0' + "Remote" + '\0' + subject + '\0';
  m += "\x01INTL 2:5020/1 2:5020/7\rText of " + subject + "." + body + "\r" + '\0';
  return m;
}

std::string Packet(const Lines& subjects, const std::string& body = "") {
  std::string p = Header();
  for (const std::string& s : subjects) p += Packed(s, body);
  return p + Le16(0);
}

class PacketDirectoryE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "inbound");
    fs::create_directories(dir / "mail");
    Config("");
  }
  void Config(const std::string& actions) {
    WriteFile(dir / "velkor.cfg",
              "Address: 2:5020/1\nLogFile: \"velkor.log\"\nLogLevel: 2\n"
              "ScanDir: \"##inbound\"\nMask: * * * * * *\nAction: Copy \"mail\"\n" +
                  (actions.empty() ? std::string("Action: Delete\n") : actions));
  }
  std::string Put(const std::string& name, const std::string& bytes, bool settled = true) {
    const std::string path = dir / ("inbound/" + name);
    WriteFile(path, bytes);
    if (settled) Age(path);
    return path;
  }
  // Dates the file a minute back: nobody has written it lately.
  static void Age(const std::string& path) {
    const std::time_t then = std::time(nullptr) - 60;
    struct timespec times[2] = {{then, 0}, {then, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }
  RunResult Run(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"-c", "velkor.cfg"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunVelkor(args, {dir.path()});
  }
  // Subjects copied into the mail directory, sorted.
  Lines Copied() {
    Lines out;
    for (const std::string& name : MsgNames(dir / "mail")) {
      StoredMsg msg;
      EXPECT_TRUE(ReadMsg(dir / ("mail/" + name), &msg));
      out.push_back(msg.subject);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  Lines Inbound() {
    Lines names = ListDir(dir / "inbound");
    std::sort(names.begin(), names.end());
    return names;
  }
  bool Logged(const std::string& line) { return LogHasLine(dir / "velkor.log", line); }
  TempDir dir;
};

// Each kind of damage: the damaged packet gives none of its messages (not
// even those before the damage), is renamed to ".bad" as it was, and the
// packets after it are read. A second run finds nothing more to do.
TEST_F(PacketDirectoryE2eTest, ADamagedPacketIsSetAsideAndTheWalkGoesOn) {
  const std::string good = Packet({"first 1", "first 2"});
  const std::string cut = Packet({"damaged 1", "damaged 2"});
  std::string bad_type = Packet({"damaged 1", "damaged 2"});
  bad_type[58 + Packed("damaged 1").size()] = 5;  // the second message's type: 5
  const struct {
    const char* what;
    std::string bytes;  // empty with `loop`: a symbolic link to itself
    bool loop = false;
    std::string damage;
  } cases[] = {
      {"a wrong message type", bad_type, false,
       "wrong message type 0x0005 at offset " + std::to_string(58 + Packed("damaged 1").size())},
      {"cut inside a message", cut.substr(0, cut.size() - 12), false,
       "cut inside the message at offset " + std::to_string(58 + Packed("damaged 1").size())},
      {"no end word", cut.substr(0, cut.size() - 2), false,
       "no end word (the packet ends at offset " + std::to_string(cut.size() - 2) + ")"},
      {"cut inside the header", Header().substr(0, 30), false, "cut inside its header (30 bytes)"},
      {"an empty file", "", false, "an empty file"},
      {"a symbolic link loop", "", true, "a symbolic link that leads nowhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "inbound");
    fs::remove_all(dir / "mail");
    fs::create_directories(dir / "inbound");
    fs::create_directories(dir / "mail");
    std::remove((dir / "velkor.log").c_str());
    // Listed before and after the damaged one, whatever the listing order.
    Put("0000000a.pkt", good);
    Put("0000000c.pkt", Packet({"last 1"}));
    // The log names packets as the configuration does: "inbound/...".
    const std::string damaged = "inbound/0000000b.pkt";
    if (c.loop) {
      ASSERT_EQ(::symlink("0000000b.pkt", (dir / damaged).c_str()), 0);
    } else {
      Put("0000000b.pkt", c.bytes);
    }

    RunResult r = Run();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Copied(), (Lines{"first 1", "first 2", "last 1"})) << r.out;
    EXPECT_EQ(Inbound(), Lines{"0000000b.bad"});
    if (!c.loop) {
      EXPECT_EQ(ReadFile(dir / "inbound/0000000b.bad"), c.bytes);
    }
    EXPECT_TRUE(Logged("   Error: PKT '" + damaged + "' is damaged: " + c.damage + ".")) << r.out;
    EXPECT_TRUE(Logged("   PKT '" + damaged + "' renamed to 'inbound/0000000b.bad'.")) << r.out;
    EXPECT_NE(r.out.find(", 1 bad,"), std::string::npos) << r.out;

    r = Run();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Copied(), (Lines{"first 1", "first 2", "last 1"})) << r.out;
    EXPECT_EQ(Inbound(), Lines{"0000000b.bad"});
  }
}

// A second damaged packet of the same name keeps the first one's ".bad".
TEST_F(PacketDirectoryE2eTest, ASetAsideNameIsNeverReplaced) {
  Put("0000000b.pkt", Header());
  WriteFile(dir / "inbound/0000000b.bad", "an earlier one");
  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(Inbound(), (Lines{"0000000b.1.bad", "0000000b.bad"}));
  EXPECT_EQ(ReadFile(dir / "inbound/0000000b.bad"), "an earlier one");
  EXPECT_EQ(ReadFile(dir / "inbound/0000000b.1.bad"), Header());
}

// A damaged packet written a moment ago, or any packet another program
// holds a lock on, may still be in the writing: it stays as it is, and the
// next run takes it once it is whole (or sets it aside once it has settled).
TEST_F(PacketDirectoryE2eTest, APacketStillBeingWrittenIsLeftForTheNextRun) {
  const std::string whole = Packet({"late 1", "late 2"});
  Put("0000000a.pkt", Packet({"first 1"}));
  const std::string young = Put("0000000b.pkt", whole.substr(0, 100), false);
  const std::string locked = Put("0000000c.pkt", Packet({"locked 1"}));
  const int fd = ::open(locked.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);

  RunResult r = Run();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Copied(), Lines{"first 1"});
  EXPECT_EQ(Inbound(), (Lines{"0000000b.pkt", "0000000c.pkt"}));
  EXPECT_EQ(ReadFile(young), whole.substr(0, 100));
  for (const std::string path : {"inbound/0000000b.pkt", "inbound/0000000c.pkt"}) {
    EXPECT_TRUE(
        Logged("PKT '" + path + "' is being written by another program. Left for the next run."))
        << path << "\n"
        << r.out;
  }

  // The writers finish.
  ::close(fd);
  Put("0000000b.pkt", whole, false);
  r = Run();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Copied(), (Lines{"first 1", "late 1", "late 2", "locked 1"}));
  EXPECT_EQ(Inbound(), Lines{});

  // One that stays cut is set aside once it has settled.
  Put("0000000d.pkt", whole.substr(0, 100), false);
  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(Inbound(), Lines{"0000000d.pkt"});
  Age(dir / "inbound/0000000d.pkt");
  EXPECT_EQ(Run().status, 0);
  EXPECT_EQ(Inbound(), Lines{"0000000d.bad"});
}

// A packet that cannot be rewritten without its deleted message (the disk
// is full) is an error naming the packet and the reason, the run ends with
// status 1, and the packet stays as it was.
TEST_F(PacketDirectoryE2eTest, ARewriteThatFailsOnAFullDiskIsAnError) {
  const std::string bytes = Packet({"keep 1", "drop", "keep 2"}, std::string(5000, 'x'));
  const std::string path = Put("0000000a.pkt", bytes);
  WriteFile(dir / "velkor.cfg",
            "Address: 2:5020/1\nLogFile: \"velkor.log\"\nLogLevel: 2\n"
            "ScanDir: \"##inbound\"\nMask: * * * * \"drop\" *\nAction: Delete\n");
  // The copy needs some 10 kB; every other file stays below the limit.
  const RunResult r = RunVelkorUnderFileSizeLimit(8000, {"-c", "velkor.cfg"}, {dir.path()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(
      Logged("   Unable to rewrite PKT 'inbound/0000000a.pkt"
             "': File too large. The PKT is left as it was."))
      << r.out;
  EXPECT_TRUE(
      Logged("Summary: 3 scanned, 0 routed, 0 busy, 0 copied, 0 moved, 1 deleted, 0 bad, "
             "0 skipped, 1 errors."))
      << r.out;
  EXPECT_EQ(ReadFile(path), bytes);
  EXPECT_EQ(Inbound(), Lines{"0000000a.pkt"});
}

// The copy a killed rewrite left behind ("NAME.pkt.PID.tmp") goes when the
// directory is walked again; one of a running process, and a temporary that
// belongs to no packet, stay.
TEST_F(PacketDirectoryE2eTest, TheCopyOfAKilledRewriteIsRemovedOnTheNextWalk) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  const std::string alive = std::to_string(::getpid());
  Put("0000000a.pkt", Packet({"first 1"}));
  WriteFile(dir / ("inbound/0000000a.pkt." + dead + ".tmp"), std::string(5000, 'x'));
  WriteFile(dir / ("inbound/0000000b.PKT." + dead + ".tmp"), "x");
  WriteFile(dir / ("inbound/0000000a.pkt." + alive + ".tmp"), "x");
  WriteFile(dir / ("inbound/notes.txt." + dead + ".tmp"), "x");
  Config("Action: Display \"seen\"\n");

  const RunResult r = Run();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Inbound(), (Lines{"0000000a.pkt", "0000000a.pkt." + alive + ".tmp",
                              "notes.txt." + dead + ".tmp"}));
  EXPECT_TRUE(Logged("Temporary file 'inbound/0000000a.pkt." + dead + ".tmp" +
                     "' of a stopped run removed."))
      << r.out;

  // A dry run removes nothing.
  WriteFile(dir / ("inbound/0000000a.pkt." + dead + ".tmp"), "x");
  EXPECT_EQ(Run({"-d"}).status, 0);
  EXPECT_TRUE(Exists(dir / ("inbound/0000000a.pkt." + dead + ".tmp")));
}

}  // namespace
