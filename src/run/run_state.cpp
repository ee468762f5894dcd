#include "run/run_state.h"

#include <algorithm>
#include <vector>

#include "platform/data_file.h"

namespace {

struct Entry {
  RunLayer layer;
  RunStateReset reset;
};

// A function-local static: registrations run during static initialisation,
// in an order across files that nothing fixes.
std::vector<Entry>& Registry() {
  static std::vector<Entry> entries;
  return entries;
}

}  // namespace

bool RegisterRunState(RunLayer layer, RunStateReset reset) {
  Registry().push_back({layer, reset});
  return true;
}

void ResetRunState() {
  std::vector<Entry> entries = Registry();
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.layer > b.layer; });
  for (const Entry& entry : entries) entry.reset();
}

namespace {
// The platform stands below this registry, so its one setting a run may
// change is put back from here.
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Platform, [] {
  platform::SetLockWait(platform::kDefaultLockWaitMs);
});
}  // namespace
