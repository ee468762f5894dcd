#include "outbound/route_journal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "msgbase/packet_format.h"
#include "outbound_fixture.h"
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

}  // namespace
