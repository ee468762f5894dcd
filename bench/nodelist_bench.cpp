// Nodelist figures: compiling the 1996 FidoNet list into the index, loading
// the index, and a million lookups, beside Debian's crashlist indexing the
// same list. Usage: nodelist_bench [NODELIST] (default: the shared NODELIST.362).
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "nodelist/node_lists.h"
#include "platform/shell.h"
#include "run/log_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds: 1500 microseconds give 1.5.
double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of this process, and of its waited-for children, in ms. The
// machine may be shared, so CPU time is the figure to compare; wall time is
// printed beside it.
double CpuMs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  // tv_sec 2 and tv_nsec 500000 give 2000.5 ms.
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
// Counts only children that have ended and been waited for, so readings must be taken around
// complete pclose or RunShell calls.
double ChildCpuMs() {
  rusage ru;
  getrusage(RUSAGE_CHILDREN, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

// Wall and CPU time of one measured step.
struct Timing {
  // wall[i] and cpu[i] belong to the same run; Add keeps both vectors the same length.
  std::vector<double> wall, cpu;
  void Add(double w, double c) {
    wall.push_back(w);
    cpu.push_back(c);
  }
};

// Takes a copy so sorting leaves the caller's order alone. It needs at least one value, and for an
// even count it picks the upper middle: of 4 values, index 2.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Every round starts from Reset with only this list and index. If Add reports non-zero, the error
// text it filled in is printed and the benchmark exits with status 2.
void Configure(const std::string& list, const std::string& index) {
  NodeLists::Reset();
  NodeLists::SetIndexFile(index);
  std::string error;
  if (NodeLists::Add(list, kNoZoneGiven, &error) != 0) {
    std::fprintf(stderr, "cannot use %s: %s\n", list.c_str(), error.c_str());
    std::exit(2);
  }
}

// Every listed node, an unlisted node beside each, and some addresses of
// missing nets, in random order.
std::vector<FtnAddr> Addresses() {
  std::vector<FtnAddr> out;
  // The index is walked as a tree of zone, net and node entries, and each level ends at an entry
  // whose value is kEntryEnd.
  for (const IndexEntry* z = NodeLists::Index(); z->value != kEntryEnd; ++z)
    for (const IndexEntry* n = z->children; n->value != kEntryEnd; ++n)
      for (const IndexEntry* f = n->children; f->value != kEntryEnd; ++f) {
        std::int32_t zone = EntryNumber(z->value), net = EntryNumber(n->value);
        out.emplace_back(zone, net, EntryNumber(f->value), 0);
        out.emplace_back(zone, net, EntryNumber(f->value) + 7000, 0);
        if (out.size() % 16 == 0) out.emplace_back(zone, net + 20000, 1, 0);
      }
  // The fixed seed gives the same order in every run of the benchmark, so lookup figures can be
  // compared.
  std::shuffle(out.begin(), out.end(), std::mt19937(42));
  return out;
}

// Shows the median and best CPU time and the median wall time; extra is added after the run count,
// inside the parentheses.
void Print(const char* what, const Timing& t, const std::string& extra) {
  std::printf("%-15s cpu median %.2f ms, best %.2f ms; wall median %.2f ms (%zu runs%s)\n", what,
              Median(t.cpu), *std::min_element(t.cpu.begin(), t.cpu.end()), Median(t.wall),
              t.cpu.size(), extra.c_str());
}

}  // namespace

// One load, as the start of a run does it; prints wall and CPU ms.
int LoadOnce(const std::string& list, const std::string& index) {
  Log.SetThreshold(-1);
  Configure(list, index);
  Clock::time_point t0 = Clock::now();
  double c0 = CpuMs();
  // On a failed load nothing is printed, so the parent's fscanf reads fewer than two numbers and
  // the parent fails as well.
  if (!NodeLists::Load()) return 1;
  // Two numbers, wall then CPU, which the parent reads back with "%lf %lf".
  std::printf("%f %f\n", Ms(Clock::now() - t0), CpuMs() - c0);
  return 0;
}

int main(int argc, char** argv) {
  // The hidden mode that main uses to start itself once for each measured load.
  if (argc == 4 && std::string(argv[1]) == "--load-once") return LoadOnce(argv[2], argv[3]);
  std::string list = argc > 1 ? argv[1] : VELKOR_SHARED_DIR "/data/real/nodelists/NODELIST.362";
  // mkdtemp rewrites the six X's in place, so the template must be a writable array.
  char dir_template[] = "/tmp/velkor-nodelist-bench.XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return 2;
  std::string dir = dir_template;
  std::string index = dir + "/velkor.ndl";
  Log.SetThreshold(-1);
  // That makes 7 compiles, 21 loads and 7 runs of the peer tool.
  const int rounds = 7;

  Timing compile;
  for (int i = 0; i < rounds; ++i) {
    Configure(list, index);
    Clock::time_point t0 = Clock::now();
    double c0 = CpuMs();
    if (!NodeLists::Compile()) return 1;
    compile.Add(Ms(Clock::now() - t0), CpuMs() - c0);
  }

  // Loading as a run does it: once, in a fresh process.
  Timing load;
  for (int i = 0; i < rounds * 3; ++i) {
    // popen runs the command through the shell, so every word is quoted and a path with spaces
    // stays one word.
    std::string command = platform::ShellQuote(argv[0]) + " --load-once " +
                          platform::ShellQuote(list) + " " + platform::ShellQuote(index);
    FILE* child = popen(command.c_str(), "r");
    double wall = -1, cpu = -1;
    // wall and cpu start at -1; a child that cannot start, or prints anything other than two
    // numbers, ends the benchmark with 1.
    if (child == nullptr || std::fscanf(child, "%lf %lf", &wall, &cpu) != 2) return 1;
    pclose(child);
    load.Add(wall, cpu);
  }
  // This process loads the index too, for the lookups that follow.
  Configure(list, index);
  if (!NodeLists::Load()) return 1;

  std::vector<FtnAddr> addrs = Addresses();
  const long lookups = 1000000;
  long listed = 0;
  Clock::time_point t0 = Clock::now();
  double c0 = CpuMs();
  // The index wraps around: 1,000,000 lookups over 250,000 addresses visit each one 4 times, and
  // listed counts every lookup that did not return -1.
  for (long i = 0; i < lookups; ++i) listed += NodeLists::Lookup(addrs[i % addrs.size()]) != -1;
  double lookup_cpu = CpuMs() - c0, lookup_wall = Ms(Clock::now() - t0);
  long behind = 0;
  t0 = Clock::now();
  c0 = CpuMs();
  for (long i = 0; i < lookups; ++i) {
    const FtnAddr& a = addrs[i % addrs.size()];
    // Each address is checked against its net's node 0.
    behind += NodeLists::RoutedVia(a, FtnAddr(a.zone, a.net, 0, 0));
  }
  double via_cpu = CpuMs() - c0, via_wall = Ms(Clock::now() - t0);

  // %ju matches the uintmax_t that file_size returns.
  std::printf("list            %s (%ju bytes)\n", list.c_str(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(list)));
  Print("velkor compile", compile,
        "; index " + std::to_string(std::filesystem::file_size(index)) + " bytes");
  Print("velkor load", load, ", each in a fresh process");
  // Milliseconds times 1e6 divided by the lookup count gives ns each: 50 ms over 1,000,000 is 50
  // ns.
  std::printf(
      "velkor lookup   %ld lookups: cpu %.1f ns each, wall %.1f ns each (%ld listed of "
      "%zu addresses)\n",
      lookups, lookup_cpu * 1e6 / lookups, lookup_wall * 1e6 / lookups, listed, addrs.size());
  std::printf("velkor via host %ld RoutedVia: cpu %.1f ns each, wall %.1f ns each (%ld behind)\n",
              lookups, via_cpu * 1e6 / lookups, via_wall * 1e6 / lookups, behind);

  // crashlist indexes the same file, named in its preferences file.
  std::string peer = dir + "/crashlist";
  std::filesystem::create_directories(peer);
  std::string name = std::filesystem::path(list).filename();
  // The directory is new from mkdtemp, so the link name is free; the peer tool reads the list
  // through the link named in its prefs file.
  std::filesystem::create_symlink(list, peer + "/" + name);
  if (FILE* prefs = std::fopen((peer + "/cmnodelist.prefs").c_str(), "w")) {
    std::fprintf(prefs, "%s\n", name.c_str());
    std::fclose(prefs);
  }
  // "command -v" returns non-zero when the shell finds no such command.
  if (platform::RunShell("command -v crashlist >/dev/null") != 0) {
    std::printf("crashlist       not installed (apt-get install crashmail)\n");
  } else {
    Timing peer_time;
    for (int i = 0; i < rounds; ++i) {
      // The index is removed before every round, so each round builds it from nothing; removing a
      // file that is absent just returns false.
      std::filesystem::remove(peer + "/cmnodelist.index");
      t0 = Clock::now();
      // RunShell waits for the child, so its CPU time, including the shell's, is counted in
      // ChildCpuMs.
      c0 = ChildCpuMs();
      int rc = platform::RunShell("crashlist " + platform::ShellQuote(peer) + " >/dev/null 2>&1");
      peer_time.Add(Ms(Clock::now() - t0), ChildCpuMs() - c0);
      if (rc != 0) std::printf("crashlist failed with %d\n", rc);
    }
    Print("crashlist", peer_time,
          "; index " + std::to_string(std::filesystem::file_size(peer + "/cmnodelist.index")) +
              " bytes; cpu includes the shell");
    const int calls = 20;
    t0 = Clock::now();
    c0 = ChildCpuMs();
    // Looks up 2:5020/100 to 2:5020/119, one process each; the printed figures are averages per
    // call.
    for (int i = 0; i < calls; ++i)
      platform::RunShell("crashgetnode 2:5020/" + std::to_string(100 + i) + " " +
                         platform::ShellQuote(peer) + " >/dev/null 2>&1");
    std::printf("crashgetnode    cpu %.2f ms, wall %.1f ms per lookup (one process each)\n",
                (ChildCpuMs() - c0) / calls, Ms(Clock::now() - t0) / calls);
  }
  // remove_all removes the symlink itself, not the list it points to.
  std::filesystem::remove_all(dir);
  return 0;
}
