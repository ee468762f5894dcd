#include "outbound/route_journal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "msgbase/packet_format.h"
#include "msgbase/pkt_base.h"
#include "msgbase/squish_base.h"
#include "outbound/outbound.h"
#include "outbound_fixture.h"
#include "platform/data_file.h"
#include "support/lock_holder.h"
#include "run/process_mark.h"
#include "support/journal_hash.h"

namespace {

// The id of a process that has ended (and been reaped).
long GonePid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// A journal that a killed run left: the mark of a process that is gone and
// one record of a message appended as the packet's only one; the packet and
// the source are there.
struct LeftJournal {
  std::string journal, source, packet;
};

class RouteJournalTest : public OutboundTest {
 protected:
  LeftJournal LeaveJournal(const std::string& hash_text) {
    LeftJournal left;
    left.source = dir / "1.msg";
    WriteFile(left.source, "the source message");
    left.packet = outbound + "/139c0002.out";
    std::filesystem::create_directories(outbound);
    cMSG message = Netmail(FtnAddr(2, 5020, 2, 0));
    std::string packed;
    PackMessage(message, &packed);
    std::string bytes(58, 'h');
    bytes += packed;
    bytes += std::string(2, '\0');
    WriteFile(left.packet, bytes);
    const long gone = GonePid();
    left.journal = dir / ("velkor." + std::to_string(gone) + ".route");
    const std::string hash = hash_text.empty() ? EarlierJournalHash(packed) : hash_text;
    WriteFile(left.journal, ProcessMarkOf(gone) + "route\n" + left.source + "\n" + left.packet +
                                "\n0\n58\n" + std::to_string(packed.size() + 2) + "\n" + hash +
                                " 0\nend\n");
    return left;
  }
};

// A run killed between creating its journal and writing the mark into it
// leaves a journal without a record: the next run removes it, by the
// process id its name gives, but only that.
TEST_F(RouteJournalTest, AJournalLeftBeforeItsMarkGoesWhenItsProcessIsGone) {
  const long gone = GonePid();
  const std::string gone_mark = ProcessMarkOf(gone);
  const struct {
    const char* what;
    long pid;  // of the journal's name
    std::string contents;
    bool removed;
  } cases[] = {
      {"empty", gone, "", true},
      {"half a mark", gone, gone_mark.substr(0, 10), true},
      {"empty, of a live process", getpid(), "", false},
      {"half the mark of another process", gone, ProcessMarkOf(gone + 1).substr(0, 12), false},
      {"another program's text", gone, "route\n", false},
      {"a mark of another machine", gone, "Velkor " + std::to_string(gone) + " on elsewhere\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string journal = dir / ("velkor." + std::to_string(c.pid) + ".route");
    WriteFile(journal, c.contents);
    RecoverRouteJournals(dir.path());
    EXPECT_EQ(Exists(journal), !c.removed);
    std::remove(journal.c_str());
  }
}

// A journal of an earlier version carries the byte-wise hash: its record is
// still settled (the message is whole in its packet, so its source goes);
// a record whose hash fits neither way is a message that is not whole.
TEST_F(RouteJournalTest, ARecordOfAnEarlierVersionIsStillSettled) {
  const LeftJournal earlier = LeaveJournal("");
  RecoverRouteJournals(dir.path());
  EXPECT_FALSE(Exists(earlier.source));
  EXPECT_FALSE(Exists(earlier.journal));
  EXPECT_TRUE(Exists(earlier.packet));
  EXPECT_TRUE(HasLine(LogNow(), "Message '" + earlier.source + "' was routed into '" +
                                    earlier.packet + "' before a stop; removed."));

  const LeftJournal other = LeaveJournal("0123456789abcdef");
  RecoverRouteJournals(dir.path());
  EXPECT_TRUE(Exists(other.source));
  EXPECT_FALSE(Exists(other.journal));
}

// A message routed from an area is named in the journal by its area and
// key. The recovery opens the area and finishes the deletion, or leaves the
// message where the area no longer holds that message under the key; an
// area it cannot change now keeps the journal for the next run.
TEST_F(RouteJournalTest, ARecordOfAMessageInAnAreaIsSettledInTheArea) {
  Cfg.CreateMissingBase = true;
  platform::SetLockWait(300);
  SetRouteJournalDirectory(dir.path());
  const struct {
    const char* what;
    char kind;
    bool deletedBefore;  // the stopped run had deleted it already
    bool otherStamp;     // the key's stamp is of another message (a pack)
    bool locked;         // another program holds the area's lock
    bool firstLeft;      // the routed message is still in the area after the recovery
  } cases[] = {
      {"Squish: whole in its packet", '$', false, false, false, false},
      {"JAM: whole in its packet", '@', false, false, false, false},
      {"Squish: deleted before the stop", '$', true, false, false, false},
      {"JAM: deleted before the stop", '@', true, false, false, false},
      {"Squish: another message under the key", '$', false, true, false, true},
      {"JAM: another message under the key", '@', false, true, false, true},
      {"Squish: the area locked", '$', false, false, true, true},
      {"JAM: the area locked", '@', false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.kind + (dir / "area");
    const std::string first_file = dir / (c.kind == '$' ? "area.sqd" : "area.jhr");
    // Two messages; the first one routed into a packet, its record taken
    // from the journal before its deletion.
    SQUISH base(c.kind);
    ASSERT_EQ(base.Set(name, ForWrite), 1);
    ASSERT_EQ(base.Open(), 1);
    for (const char* subject : {"routed", "stays"}) {
      cMSG m = Netmail(FtnAddr(2, 5020, 2, 0));
      m.SetSubject(subject);
      ASSERT_EQ(base.WriteNewMsg(m), 1);
    }
    ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
    cMSG routed;
    ASSERT_EQ(base.ReadMsg(routed), ReadResult::Read);
    JournalSource source = JournalSourceOf(base);
    ASSERT_EQ(source.base, name);
    ASSERT_FALSE(source.key.empty());
    if (c.otherStamp) source.key.replace(source.key.size() - 4, 4, "0000");
    const std::string journal = dir / ("velkor." + std::to_string(getpid()) + ".route");
    std::string text;
    {
      Outbound out;
      int error = 0;
      ASSERT_EQ(out.Write(FtnAddr(2, 5020, 2, 0), routed, FlavourNormal, &error, source), OpenDone);
      text = ReadFile(journal);
      ASSERT_NE(text.find("route in base\n" + name + "\n"), std::string::npos) << text;
    }
    if (c.deletedBefore) {
      ASSERT_EQ(base.DeleteMsg(), 1);
    }
    base.Close();
    // The journal as a stop before the deletion's settling left it.
    const long gone = GonePid();
    const std::string left = dir / ("velkor." + std::to_string(gone) + ".route");
    WriteFile(left, ProcessMarkOf(gone) + text.substr(text.find('\n') + 1));
    {
      std::optional<ByteZeroLockHolder> holder;
      if (c.locked) holder.emplace(first_file);
      RecoverRouteJournals(dir.path());
    }
    EXPECT_EQ(Exists(left), c.locked) << "kept for the next run only while it cannot be settled";
    std::vector<std::string> subjects;
    ASSERT_EQ(base.Open(), 1);
    for (WalkResult step = base.Rewind(); step == WalkResult::AtMessage; step = base.Next()) {
      cMSG m;
      ASSERT_EQ(base.ReadMsg(m), ReadResult::Read);
      subjects.push_back(m.Subject());
    }
    base.Close();
    const std::vector<std::string> expected =
        c.firstLeft ? std::vector<std::string>{"routed", "stays"} : std::vector<std::string>{"stays"};
    EXPECT_EQ(subjects, expected);
    const bool removed = !c.firstLeft && !c.deletedBefore;
    EXPECT_EQ(HasLine(LogNow(), "Message '" + name + "#1(1)' was routed into '" + outbound +
                                    "/139c0002.out' before a stop; removed."),
              removed);
    EXPECT_EQ(HasLine(LogNow(), "Message '" + name + " (" + source.key + ")' is not the one routed into '" +
                                    outbound + "/139c0002.out' before a stop; it stays."),
              c.otherStamp);
    EXPECT_EQ(HasLine(LogNow(), "Route journal '" + left + "' of process " + std::to_string(gone) +
                                    " cannot be settled now; it is kept for the next run."),
              c.locked);
    if (c.locked) {
      // Once the lock is gone, the next run finishes it.
      RecoverRouteJournals(dir.path());
      EXPECT_FALSE(Exists(left));
      ASSERT_EQ(base.Open(), 1);
      ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
      cMSG m;
      ASSERT_EQ(base.ReadMsg(m), ReadResult::Read);
      EXPECT_EQ(m.Subject(), "stays");
      EXPECT_NE(base.Next(), WalkResult::AtMessage);
      base.Close();
    }
    std::filesystem::remove_all(outbound);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().stem() == "area") std::filesystem::remove(e.path());
    // The next case's log lines alone.
    capture_.reset();
    std::remove(LogPath().c_str());
    capture_.emplace(9, LogPath());
  }
}

// A packet whose name holds a line end (as another node may send one) could
// end a record's line early: its messages are routed without a record.
TEST_F(RouteJournalTest, ASourceNamedWithALineEndIsNotRecorded) {
  const std::string in = dir / "in";
  std::filesystem::create_directories(in);
  std::tm t{};
  t.tm_year = 126;
  t.tm_mday = 1;
  unsigned char header[kPktHeaderSize];
  EncodePktHeader(MakePktHeader(FtnAddr(2, 5020, 9, 0), FtnAddr(2, 5020, 1, 0), t, ""), header);
  std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
  cMSG m = Netmail(FtnAddr(2, 5020, 2, 0));
  std::string packed;
  ASSERT_TRUE(PackMessage(m, &packed));
  bytes += packed;
  bytes.append(2, '\0');
  for (const char* name : {"plain.pkt", "a\nroute\nb.pkt", "a\rb.pkt"}) {
    SCOPED_TRACE(name);
    WriteFile(in + "/" + name, bytes);
    PKTBASE base;
    ASSERT_EQ(base.Set("##" + in, ForScan), 1);
    ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
    cMSG read;
    ASSERT_EQ(base.ReadMsg(read), ReadResult::Read);
    EXPECT_EQ(JournalSourceOf(base).Empty(), std::string(name) != "plain.pkt");
    base.Reset();
    std::filesystem::remove(in + "/" + name);
  }
}

}  // namespace
