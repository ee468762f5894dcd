#include "msgbase/pkt_base.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "msgbase/packet_format.h"
#include "platform/charset.h"
#include "run/log_stream.h"
#include "run/run_counts.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "support/file_size_limit.h"
#include "support/file_util.h"
#include "support/logged_run_test.h"
#include "support/packet_contents.h"
#include "support/stop_at_write.h"
#include "support/temp_dir.h"

namespace {

// The password every sender of 2:5020 must give in these tests.
std::optional<std::string> NetPassword(const FtnAddr& sender) {
  if (FtnAddr::Match(sender, FtnAddr(2, 5020, MarkValue(MarkAny), MarkValue(MarkAny)))) {
    return std::string("SECRET");
  }
  return std::nullopt;
}

struct PacketSpec {
  FtnAddr from = FtnAddr(2, 5020, 7, 0);
  const char* password = "SECRET";
  std::vector<std::string> subjects;
};

class PktBaseTest : public LoggedRunTest {
 protected:
  void SetUp() override {
    LoggedRunTest::SetUp();
    std::string error;
    ASSERT_TRUE(platform::InitCharsets(&error)) << error;
    ASSERT_TRUE(SetMainAddress(FtnAddr(2, 5020, 1, 0), &error));
    inbound = tmp_ / "in";
    ::mkdir(inbound.c_str(), 0777);
    Cfg.LogLevel = 5;
  }

  // One packed message (its bytes exactly as a packet holds them); filler
  // makes its body longer.
  static std::string Packed(const std::string& subject, std::uint32_t attr = cMSG::Pvt,
                            const std::string& filler = "") {
    cMSG msg;
    msg.fromAddr = FtnAddr(2, 5020, 7, 0);
    msg.toAddr = FtnAddr(2, 5020, 1, 0);
    msg.SetFromName("Sender");
    msg.SetToName("Sysop");
    msg.SetSubject(subject);
    msg.attr |= attr;
    msg.date = 1765873815;
    msg.SetBody("Body of " + subject + "\r" + filler);
    msg.kludges.Add("\x01MSGID: 2:5020/7 0000000" + std::to_string(subject.size()));
    std::string out;
    EXPECT_TRUE(PackMessage(msg, &out));
    return out;
  }

  static std::string Header(const PacketSpec& spec) {
    std::tm t{};
    t.tm_year = 126;
    PktHeader h = MakePktHeader(spec.from, FtnAddr(2, 5020, 1, 0), t, spec.password);
    unsigned char raw[kPktHeaderSize];
    EncodePktHeader(h, raw);
    return std::string(reinterpret_cast<char*>(raw), sizeof raw);
  }

  static std::string PacketBytes(const PacketSpec& spec) {
    std::string bytes = Header(spec);
    for (const std::string& s : spec.subjects) bytes += Packed(s);
    return bytes + std::string(2, '\0');
  }

  std::string Put(const std::string& name, const PacketSpec& spec) {
    const std::string path = inbound + "/" + name;
    WriteFile(path, PacketBytes(spec));
    return path;
  }

  // The subjects a complete walk of the base reads, in order; messages
  // with the subjects in remove are deleted on the way.
  std::vector<std::string> Walk(PKTBASE& base, const std::set<std::string>& remove = {}) {
    std::vector<std::string> out;
    if (base.Rewind() != WalkResult::AtMessage) return out;
    cMSG msg;
    do {
      if (base.ReadMsg(msg) != ReadResult::Read) continue;
      out.push_back(msg.Subject());
      if (remove.count(msg.Subject()) != 0) {
        EXPECT_EQ(base.DeleteMsg(), 1);
      }
    } while (base.Next() == WalkResult::AtMessage);
    return out;
  }

  bool Logged(const std::string& line) const { return HasLine(LogNow(), line); }

  std::string inbound;
};

TEST_F(PktBaseTest, WalksEveryPacketInEitherLetterCaseAndSkipsOtherFiles) {
  Put("A.PKT", {.subjects = {"one", "two"}});
  Put("b.pkt", {.subjects = {"three"}});
  WriteFile(inbound + "/c.txt", PacketBytes({.subjects = {"not a packet"}}));
  PKTBASE base(NetPassword);
  ASSERT_EQ(base.Set("#" + inbound, ForScan), 1);
  std::vector<std::string> got = Walk(base);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"one", "three", "two"}));
  base.Close();
  EXPECT_EQ(ListDir(inbound), (std::vector<std::string>{"A.PKT", "b.pkt", "c.txt"}));
}

// A directory or a FIFO named like a packet is passed over without waiting;
// the packets around it are read.
TEST_F(PktBaseTest, WhatIsNotARegularFileIsSkipped) {
  Put("a.pkt", {.subjects = {"one"}});
  ASSERT_EQ(mkdir((inbound + "/b.pkt").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((inbound + "/c.pkt").c_str(), 0600), 0);
  Put("d.pkt", {.subjects = {"two"}});
  PKTBASE base(NetPassword);
  ASSERT_EQ(base.Set("#" + inbound, ForScan), 1);
  std::vector<std::string> got = Walk(base);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));
  base.Close();
}

// An empty directory is an empty base; one that cannot be listed fails the
// walk and names the directory and the reason.
TEST_F(PktBaseTest, ADirectoryThatCannotBeListedIsNoEmptyBase) {
  const struct {
    const char* what;
    bool removed;
    WalkResult result;
    std::string problem;
  } cases[] = {
      {"empty", false, WalkResult::AtEnd, ""},
      {"removed", true, WalkResult::Failed,
       "directory '" + inbound + "' cannot be listed: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::mkdir(inbound.c_str(), 0777);
    PKTBASE base(NetPassword);
    ASSERT_EQ(base.Set("#" + inbound, ForScan), 1);
    if (c.removed) {
      ASSERT_EQ(::rmdir(inbound.c_str()), 0);
    }
    EXPECT_EQ(base.Rewind(), c.result);
    EXPECT_EQ(base.LastProblem(), c.problem);
    EXPECT_EQ(base.Next(), WalkResult::AtEnd);
    base.Close();
  }
}

TEST_F(PktBaseTest, ReadsEveryFieldOfAMessage) {
  Put("a.pkt", {.subjects = {"fields"}});
  PKTBASE base(NetPassword);
  ASSERT_EQ(base.Set("#" + inbound, ForScan), 1);
  ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
  cMSG msg;
  ASSERT_EQ(base.ReadMsg(msg), ReadResult::Read);
  EXPECT_EQ(msg.FromName(), "Sender");
  EXPECT_EQ(msg.ToName(), "Sysop");
  EXPECT_EQ(msg.fromAddr.Text(), "2:5020/7");
  EXPECT_EQ(msg.toAddr.Text(), "2:5020/1");
  EXPECT_EQ(msg.date, 1765873815);
  EXPECT_TRUE(msg.Has(cMSG::Pvt));
  ASSERT_TRUE(msg.body.has_value());
  EXPECT_EQ(*msg.body, "Body of fields\r");
  EXPECT_EQ(base.MsgName(), "#" + inbound + "/a.pkt:1");
  EXPECT_EQ(base.Next(), WalkResult::AtEnd);
}

// Another node can set any bit of the attribute word; the message is marked
// as read from a packet, so that its Local bit does not make its attach
// names count as this system's own files.
TEST_F(PktBaseTest, AMessageFromAPacketIsMarkedAsSuch) {
  WriteFile(
      inbound + "/a.pkt",
      Header({}) + Packed("/etc/passwd", cMSG::Pvt | cMSG::Loc | cMSG::Att) + std::string(2, '\0'));
  PKTBASE base(NetPassword);
  ASSERT_EQ(base.Set("#" + inbound, ForScan), 1);
  ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
  cMSG msg;
  ASSERT_EQ(base.ReadMsg(msg), ReadResult::Read);
  // The attribute word as stored.
  EXPECT_TRUE(msg.Has(cMSG::Loc));
  EXPECT_TRUE(msg.Has(cMSG::Pvt));
  EXPECT_TRUE(msg.Has(cMSG::Att));
  EXPECT_TRUE(msg.fromPacket);
  base.Close();
}

TEST_F(PktBaseTest, PacketsOfWrongFormatSenderOrPasswordAreSkippedAndLeftAlone) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string line;
  };
  std::string bad = PacketBytes({.subjects = {"bad"}});
  bad[44] = 3;  // capability word 3, copy 0x0300
  bad[40] = 0;
  bad[41] = 3;
  const std::vector<Case> cases = {
      {"bad.pkt", bad,
       "   Error: destroyed header or unknown PKT format in PKT '" + inbound + "/bad.pkt'"},
      {"far.pkt", PacketBytes({.from = FtnAddr(2, 5030, 1, 0), .subjects = {"far"}}),
       "Sender of PKT '" + inbound + "/far.pkt' not match with 2:5020/*"},
      {"pw.pkt", PacketBytes({.password = "WRONG", .subjects = {"pw"}}),
       "Wrong password in PKT '" + inbound + "/pw.pkt'"},
  };
  for (const Case& c : cases) WriteFile(inbound + "/" + c.name, c.bytes);
  Put("good.pkt", {.subjects = {"good"}});
  PKTBASE base(NetPassword);
  ASSERT_EQ(base.Set("#" + inbound + "!2:5020/*", ForScan), 1);
  EXPECT_EQ(Walk(base), (std::vector<std::string>{"good"}));
  base.Close();
  for (const Case& c : cases) {
    EXPECT_TRUE(Logged(c.line)) << c.line;
    EXPECT_EQ(ReadFile(inbound + "/" + c.name), c.bytes) << c.name;
  }
  // Neither password reaches the log.
  const std::string log = ReadFile(LogPath());
  EXPECT_EQ(log.find("SECRET"), std::string::npos);
  EXPECT_EQ(log.find("WRONG"), std::string::npos);
}

TEST_F(PktBaseTest, DoubleHashReadsWithoutThePasswordCheck) {
  Put("pw.pkt", {.password = "WRONG", .subjects = {"pw"}});
  PKTBASE base(NetPassword);
  ASSERT_EQ(base.Set("##" + inbound, ForScan), 1);
  EXPECT_EQ(base.BaseName(), "##" + inbound + "!*:*/*.*");
  EXPECT_EQ(Walk(base), (std::vector<std::string>{"pw"}));
}

TEST_F(PktBaseTest, TwoPlusSenderWithOrigNetFFFFIsMatchedThroughAuxNet) {
  std::string bytes = PacketBytes({.from = FtnAddr(2, 5020, 7, 0), .subjects = {"aux"}});
  bytes[20] = static_cast<char>(0xFF);  // origNet 0xFFFF
  bytes[21] = static_cast<char>(0xFF);
  bytes[38] = static_cast<char>(0x9C);  // auxNet 5020
  bytes[39] = 0x13;
  WriteFile(inbound + "/aux.pkt", bytes);
  PKTBASE base(NetPassword);
  ASSERT_EQ(base.Set("#" + inbound + "!2:5020/*", ForScan), 1);
  EXPECT_EQ(Walk(base), (std::vector<std::string>{"aux"}));
}

TEST_F(PktBaseTest, SetRefusesWritingPatternsOtherThanAnyAndMissingPaths) {
  PKTBASE base(NetPassword);
  EXPECT_EQ(base.Set("#" + inbound, ForWrite), 0);
  EXPECT_EQ(base.Set("#" + inbound + "!2:5020/#", ForScan), 0);
  EXPECT_EQ(base.Set("#" + inbound + "/none", ForScan), 0);
  EXPECT_EQ(base.Set(inbound, ForScan), 0);
  EXPECT_EQ(base.Set("#" + inbound + "/", ForScan), 1);
}

TEST_F(PktBaseTest, DeletingMessageTwoOfThreeKeepsTheOthersByteForByte) {
  const std::string path = Put("a.pkt", {.subjects = {"one", "two", "three"}});
  PKTBASE base(NetPassword);
  ASSERT_EQ(base.Set("#" + inbound, ForScan), 1);
  EXPECT_EQ(Walk(base, {"two"}).size(), 3u);
  base.Close();
  EXPECT_EQ(ReadFile(path), Header({}) + Packed("one") + Packed("three") + std::string(2, '\0'));
  EXPECT_EQ(ListDir(inbound), (std::vector<std::string>{"a.pkt"}));
}

TEST_F(PktBaseTest, DeletingEveryMessageOfAPacketReadToItsEndRemovesIt) {
  Put("a.pkt", {.subjects = {"one", "two"}});
  Put("b.pkt", {.subjects = {"keep"}});
  PKTBASE base(NetPassword);
  ASSERT_EQ(base.Set("#" + inbound, ForScan), 1);
  EXPECT_EQ(Walk(base, {"one", "two"}).size(), 3u);
  base.Close();
  EXPECT_EQ(ListDir(inbound), (std::vector<std::string>{"b.pkt"}));
}

TEST_F(PktBaseTest, AScanStoppedAfterTwoOfFiveKeepsTheUnreadRest) {
  const std::string path = Put("a.pkt", {.subjects = {"m1", "m2", "m3", "m4", "m5"}});
  PKTBASE base(NetPassword);
  ASSERT_EQ(base.Set("#" + inbound, ForScan), 1);
  ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
  cMSG msg;
  ASSERT_EQ(base.ReadMsg(msg), ReadResult::Read);
  ASSERT_EQ(base.DeleteMsg(), 1);
  ASSERT_EQ(base.Next(), WalkResult::AtMessage);
  ASSERT_EQ(base.ReadMsg(msg), ReadResult::Read);
  ASSERT_EQ(base.DeleteMsg(), 1);
  base.Close();
  EXPECT_EQ(ReadFile(path), PacketBytes({.subjects = {"m3", "m4", "m5"}}));
}

// A packet another program replaces or removes while it is walked is left
// as that program left it.
TEST_F(PktBaseTest, APacketAnotherProgramTookIsNotRewritten) {
  for (bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed" : "replaced");
    const std::string path = Put("a.pkt", {.subjects = {"one", "two"}});
    PKTBASE base(NetPassword);
    ASSERT_EQ(base.Set("#" + inbound, ForScan), 1);
    ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
    cMSG msg;
    ASSERT_EQ(base.ReadMsg(msg), ReadResult::Read);
    ASSERT_EQ(base.DeleteMsg(), 1);
    const std::string theirs = PacketBytes({.subjects = {"theirs"}});
    if (removed) {
      std::remove(path.c_str());
    } else {
      WriteFile(path + ".new", theirs);
      ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    }
    base.Close();  // the walk stops here: the packet is finished
    if (removed) {
      EXPECT_EQ(ListDir(inbound), std::vector<std::string>{});
    } else {
      EXPECT_EQ(ReadFile(path), theirs);
      EXPECT_EQ(ListDir(inbound), std::vector<std::string>{"a.pkt"});
    }
    EXPECT_TRUE(Logged("   PKT '" + path + "' was changed by another program. Not rewritten."));
    std::remove(path.c_str());
  }
}

TEST_F(PktBaseTest, AFailedFinishLeavesThePacketAsItWasAndNoTemporaryFile) {
  const std::string path = Put("a.pkt", {.subjects = {"one", "two", "three"}});
  const std::string before = ReadFile(path);
  auto delete_two = [&](PKTBASE& base) {
    ASSERT_EQ(base.Set("#" + inbound, ForScan), 1);
    ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
    cMSG msg;
    ASSERT_EQ(base.ReadMsg(msg), ReadResult::Read);
    ASSERT_EQ(base.Next(), WalkResult::AtMessage);
    ASSERT_EQ(base.ReadMsg(msg), ReadResult::Read);
    ASSERT_EQ(base.DeleteMsg(), 1);
  };
  {
    // The temporary name is taken by a directory: it cannot be created.
    const std::string temp = PKTBASE::TempNameFor(path);
    ::mkdir(temp.c_str(), 0777);
    PKTBASE base(NetPassword);
    delete_two(base);
    // The failure is an error of its own; the walk starts again.
    EXPECT_EQ(base.Rewind(), WalkResult::AtMessage);
    ::rmdir(temp.c_str());
    EXPECT_TRUE(Logged("   Unable to create temporary file."));
    EXPECT_TRUE(Logged("   Unable to rewrite PKT '" + path +
                       "': Is a directory. The PKT is left as it was."));
    EXPECT_EQ(Counts.errors, 1u);
  }
  EXPECT_EQ(ReadFile(path), before);
  {
    // The copy cannot be written completely.
    PKTBASE base(NetPassword);
    delete_two(base);
    {
      FileSizeLimit limit(100);
      EXPECT_EQ(base.Rewind(), WalkResult::AtMessage);
    }
    // (The log file cannot grow under the limit either.)
    EXPECT_EQ(Counts.errors, 2u);
  }
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(ListDir(inbound), (std::vector<std::string>{"a.pkt"}));
}

TEST_F(PktBaseTest, TheTemporaryNameIsThePacketsOwnAndNoPacketName) {
  const std::string a = PKTBASE::TempNameFor("/in/a.pkt");
  EXPECT_NE(a, PKTBASE::TempNameFor("/in/b.pkt"));
  EXPECT_EQ(a.rfind("/in/a.pkt.", 0), 0u);
  EXPECT_EQ(a.substr(a.size() - 4), ".tmp");
}

}  // namespace

namespace {

// The rewrite of a packet, proven at every write: the copy without the
// deleted messages is written under a temporary name, put on the disk and
// renamed over the packet; a packet left without messages is removed. A
// run killed at any of these writes leaves the packet as it was or as the
// rewrite makes it, and the next walk removes the killed run's copy and
// deletes from the packet again.
TEST_F(PktBaseTest, EveryStopOfARewriteLeavesTheOldOrTheNewPacketAndTheNextWalkSucceeds) {
  const struct {
    const char* name;
    std::set<std::string> remove;
  } cases[] = {
      {"the long message in the middle", {"two"}},
      {"the first message", {"one"}},
      {"every message", {"one", "two", "three"}},
  };
  const std::string path = inbound + "/a.pkt";
  // "two" is long enough to be copied in several writes.
  const std::string bytes = Header({}) + Packed("one") +
                            Packed("two", cMSG::Pvt, std::string(25000, 'y') + "\r") +
                            Packed("three") + std::string(2, '\0');
  // The packet as a tosser reads it, or "(no packet)".
  auto state = [&] {
    if (!Exists(path)) return std::vector<std::string>{"(no packet)"};
    const PacketContents c = ReadPacketFile(path);
    if (!c.header || c.damaged || !c.tidy) return std::vector<std::string>{"(damaged)"};
    return c.messages;
  };
  // What is left of the messages once the one with the subject is deleted.
  auto without = [](std::vector<std::string> messages, const std::string& subject) {
    std::erase_if(messages, [&](const std::string& m) { return m.rfind(subject + "|", 0) == 0; });
    return messages.empty() ? std::vector<std::string>{"(no packet)"} : messages;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A walk over fs that deletes the case's messages; the child tells its
    // result only by the return value.
    auto op = [&](platform::FileSystem& fs) {
      PKTBASE base(NetPassword, fs);
      if (base.Set("#" + inbound, ForScan) != 1 || base.Rewind() != WalkResult::AtMessage)
        return false;
      do {
        cMSG msg;
        if (base.ReadMsg(msg) != ReadResult::Read) return false;
        if (c.remove.count(msg.Subject()) != 0 && base.DeleteMsg() != 1) return false;
      } while (base.Next() == WalkResult::AtMessage);
      return Counts.errors == 0;
    };
    WriteFile(path, bytes);
    const std::vector<std::string> before = state();
    const ChildRun whole = RunStoppedAtWrite(-1, op);
    ASSERT_EQ(whole.end, ChildRun::End::Completed);
    const std::vector<std::string> after = state();
    ASSERT_NE(before, after);
    for (int n = 0; n < whole.writes; ++n) {
      SCOPED_TRACE("stopped at write " + std::to_string(n));
      WriteFile(path, bytes);
      ASSERT_EQ(RunStoppedAtWrite(n, op).end, ChildRun::End::Stopped);
      const std::vector<std::string> stopped = state();
      EXPECT_TRUE(stopped == before || stopped == after) << testing::PrintToString(stopped);

      // The next walk deletes "three" where it is still there.
      PKTBASE next(NetPassword);
      ASSERT_EQ(next.Set("#" + inbound, ForScan), 1);
      Walk(next, {"three"});
      next.Close();
      EXPECT_EQ(state(), without(stopped, "three"));
      EXPECT_EQ(Counts.errors, 0u);
      const std::vector<std::string> left = ListDir(inbound);
      EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"a.pkt"})
          << "the stopped run's copy is removed: " << testing::PrintToString(left);
      std::remove(path.c_str());
    }
  }
}

// A routed message's key finds it in its packet in a later run, while the
// packet still holds its bytes where they stood; deleting it then takes it
// out of the packet at once (the packet goes with its last message).
TEST_F(PktBaseTest, AKeyFindsTheMessageInItsPacketUntilItIsTakenOut) {
  const std::string packet = Put("1.pkt", {.subjects = {"one", "two", "three"}});
  const std::string name = "#" + inbound;
  std::map<std::string, std::string> keys;
  {
    PKTBASE walk(NetPassword);
    ASSERT_EQ(walk.Set(name, ForScan), 1);
    ASSERT_EQ(walk.Rewind(), WalkResult::AtMessage);
    do {
      cMSG msg;
      ASSERT_EQ(walk.ReadMsg(msg), ReadResult::Read);
      keys[msg.Subject()] = walk.MessageKey();
      EXPECT_FALSE(walk.DeletionsPending());
    } while (walk.Next() == WalkResult::AtMessage);
  }
  ASSERT_EQ(keys.size(), 3u);
  const std::string bytes = ReadFile(packet);

  const struct {
    const char* what;
    std::vector<std::string> take;  // taken out in this order
    std::vector<std::string> left;  // in the packet after that; empty: the packet is gone
  } cases[] = {
      {"the middle one", {"two"}, {"one", "three"}},
      {"the first one", {"one"}, {"two", "three"}},
      {"the last two, the later first", {"three", "two"}, {"one"}},
      {"every one, the later first", {"three", "two", "one"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(packet, bytes);
    for (const std::string& subject : c.take) {
      PKTBASE later(NetPassword);
      ASSERT_EQ(later.Set(name, ForFinish), 1);
      ASSERT_EQ(later.FindByKey(keys[subject]), KeyLookup::Found) << subject;
      EXPECT_EQ(later.DeleteMsg(), 1);
      EXPECT_EQ(later.FindByKey(keys[subject]), KeyLookup::Gone) << subject;
    }
    PKTBASE walk(NetPassword);
    ASSERT_EQ(walk.Set(name, ForScan), 1);
    EXPECT_EQ(Walk(walk), c.left);
    EXPECT_EQ(Exists(packet), !c.left.empty());
  }

  PKTBASE base(NetPassword);
  ASSERT_EQ(base.Set(name, ForFinish), 1);
  WriteFile(packet, bytes);
  for (const std::string& key : {std::string("12:3"), std::string("10:5:abc:") + packet,
                                std::string("x:y:z:") + packet}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(base.FindByKey(key), KeyLookup::Failed);
  }
  // A key naming a packet outside the base's directory names no message of
  // the base: that packet is left as it is.
  const std::string elsewhere = tmp_ / "elsewhere.pkt";
  WriteFile(elsewhere, bytes);
  std::string outside = keys["two"];
  outside.replace(outside.find(packet), packet.size(), elsewhere);
  EXPECT_EQ(base.FindByKey(outside), KeyLookup::Gone);
  EXPECT_EQ(base.DeleteMsg(), 0);
  EXPECT_EQ(ReadFile(elsewhere), bytes);
  std::remove(packet.c_str());
  EXPECT_EQ(base.FindByKey(keys["one"]), KeyLookup::Gone) << "the packet is gone";
}

// The messages a walk deletes stay in their packet until the walk leaves
// it: the route journal keeps their records until then.
TEST_F(PktBaseTest, DeletionsArePendingUntilTheWalkLeavesThePacket) {
  Put("1.pkt", {.subjects = {"one", "two", "three"}});
  PKTBASE base(NetPassword);
  ASSERT_EQ(base.Set("#" + inbound, ForScan), 1);
  ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
  cMSG msg;
  ASSERT_EQ(base.ReadMsg(msg), ReadResult::Read);
  EXPECT_FALSE(base.DeletionsPending());
  ASSERT_EQ(base.DeleteMsg(), 1);
  EXPECT_TRUE(base.DeletionsPending());
  ASSERT_EQ(base.Next(), WalkResult::AtMessage);
  ASSERT_EQ(base.ReadMsg(msg), ReadResult::Read);
  ASSERT_EQ(base.Next(), WalkResult::AtMessage);
  EXPECT_TRUE(base.DeletionsPending()) << "still in the packet";
  ASSERT_EQ(base.ReadMsg(msg), ReadResult::Read);
  ASSERT_EQ(base.Next(), WalkResult::AtEnd);
  EXPECT_FALSE(base.DeletionsPending()) << "the packet was rewritten";
  base.Close();
  PKTBASE again(NetPassword);
  ASSERT_EQ(again.Set("#" + inbound, ForScan), 1);
  EXPECT_EQ(Walk(again), (std::vector<std::string>{"two", "three"}));
}

}  // namespace
