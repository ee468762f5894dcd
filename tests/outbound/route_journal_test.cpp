#include "outbound/route_journal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "outbound_fixture.h"
#include "run/process_mark.h"

namespace {

// The id of a process that has ended (and been reaped).
long GonePid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

class RouteJournalTest : public OutboundTest {};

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

}  // namespace
