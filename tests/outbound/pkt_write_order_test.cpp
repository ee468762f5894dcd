// The write orders of the packet writer, proven at every write. A new packet
// is written whole under a temporary name and renamed into place; an append
// puts the message behind the old end word and then turns that end word
// into the message's first two bytes; the header of the latest message is
// written when the packet is closed. A run killed at any of these writes
// leaves the packet as it was or with the new message, every other message
// as before, and the next run's write (which takes the killed run's flag
// over and puts the destination in order) succeeds and leaves a tidy packet.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "outbound/pkt.h"
#include "outbound_fixture.h"
#include "support/packet_contents.h"
#include "support/stop_at_write.h"

namespace {

using Files = std::vector<std::string>;

struct Case {
  const char* name;
  bool emptyFile;                   // the packet's name holds an empty file (AddToNullPkt)
  std::vector<const char*> before;  // bodies of the messages already in the packet
};

class PktWriteOrderTest : public OutboundTest {
 protected:
  const FtnAddr node2{2, 5020, 2, 0};
  std::string Packet() const { return outbound + "/139c0002.out"; }

  // A fresh outbound holding what the case starts from.
  void Prepare(const Case& c) {
    std::filesystem::remove_all(outbound);
    std::filesystem::create_directories(outbound);
    if (c.emptyFile) WriteFile(Packet(), "");
    for (const char* body : c.before) {
      PKT pkt;
      ASSERT_TRUE(pkt.SetDestination(node2));
      cMSG m = Netmail(node2, std::string(body) + "\r");
      ASSERT_EQ(pkt.WriteMessage(m, FlavourNormal), OpenDone);
    }
  }

  // The packet as a tosser reads it; a missing, empty or damaged packet is
  // one line that says so.
  Files State() const {
    if (!Exists(Packet())) return {"(no packet)"};
    const std::string bytes = ReadFile(Packet());
    if (bytes.empty()) return {"(empty file)"};
    const PacketContents c = ReadPacketContents(bytes);
    if (!c.header || c.damaged) return {"(damaged)"};
    return c.messages;
  }

  // Writes one message for node2 through fs, as a Route outside a scan.
  bool WriteThrough(platform::FileSystem& fs, const std::string& body) {
    PKT pkt(fs);
    if (!pkt.SetDestination(node2)) return false;
    cMSG m = Netmail(node2, body + "\r");
    return pkt.WriteMessage(m, FlavourNormal) == OpenDone;
  }
};

TEST_F(PktWriteOrderTest, EveryStopLeavesTheOldOrTheNewPacketAndTheNextWriteSucceeds) {
  Cfg.AddToNullPkt = true;
  const Case cases[] = {
      {"create", false, {}},
      {"create over an empty file", true, {}},
      {"append to one message", false, {"one"}},
      {"append to two messages", false, {"one", "two"}},
  };
  auto op = [this](platform::FileSystem& fs) { return WriteThrough(fs, "new"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c);
    const Files before = State();
    const ChildRun whole = RunStoppedAtWrite(-1, op);
    ASSERT_EQ(whole.end, ChildRun::End::Completed);
    const Files after = State();
    ASSERT_NE(before, after);
    ASSERT_GT(whole.writes, 0);
    // The message "next" reads as "new" does, with its own body.
    std::string next_entry = after.back();
    ASSERT_NE(next_entry.find("new\r"), std::string::npos);
    next_entry.replace(next_entry.find("new\r"), 4, "next\r");
    for (int n = 0; n < whole.writes; ++n) {
      SCOPED_TRACE("stopped at write " + std::to_string(n));
      Prepare(c);
      ASSERT_EQ(RunStoppedAtWrite(n, op).end, ChildRun::End::Stopped);
      const Files stopped = State();
      EXPECT_TRUE(stopped == before || stopped == after) << testing::PrintToString(stopped);

      // The next run takes the flag over and appends behind what is there.
      PKT next;
      ASSERT_TRUE(next.SetDestination(node2));
      cMSG m = Netmail(node2, "next\r");
      ASSERT_EQ(next.WriteMessage(m, FlavourNormal), OpenDone);
      Files expected = stopped == after ? after : c.before.empty() ? Files{} : before;
      expected.push_back(next_entry);
      EXPECT_EQ(State(), expected);
      EXPECT_TRUE(ReadPacketFile(Packet()).tidy) << "nothing behind the end word";
      EXPECT_EQ(Tree(), Files{"outbound/139c0002.out"}) << "no flag, no temporary file";
    }
  }
}

}  // namespace
