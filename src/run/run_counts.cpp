/*
 * Holds the run's global counters and formats them as the summary line; a Run-layer reset zeroes
 * them between runs.
 */
#include "run/run_counts.h"

#include "run/run_state.h"

RunCounts Counts;

std::string SummaryText(const RunCounts& c) {
  // Each label carries its own separator, so the last one, "errors.", ends the sentence.
  auto item = [](unsigned long n, const char* what) { return std::to_string(n) + " " + what; };
  return "Summary: " + item(c.scanned, "scanned, ") + item(c.routed, "routed, ") +
         item(c.busy, "busy, ") + item(c.copied, "copied, ") + item(c.moved, "moved, ") +
         item(c.deleted, "deleted, ") + item(c.bad, "bad, ") + item(c.skipped, "skipped, ") +
         item(c.errors, "errors.");
}

namespace {
[[maybe_unused]] const bool kRunState =
    RegisterRunState(RunLayer::Run, [] { Counts = RunCounts{}; });
}  // namespace
