// How this run treats the node's files. A normal run changes them; a check
// ("-n") and a dry run ("-d") only read. Every place that would change a
// file or start a program asks WouldChange first, so the dry run walks the
// same code as a real run and stops only at the change itself.
#pragma once

#include <concepts>
#include <string>

// View: the sysop's views ("-s", "-r", "-S"), which read the configuration
// and the node's files and change nothing, without a trace.
enum class RunMode { Normal, Check, DryRun, View };

void SetRunMode(RunMode mode);
RunMode CurrentRunMode();
// True in a check or a dry run: nothing may be written, moved or deleted.
bool ReadOnlyRun();

// The gate at one side effect. In a read-only run it writes the trace line
// "   would <what>" (screen only, always shown) and returns true: the caller
// then skips the change and goes on as if it had been made. In a normal run
// it returns false and writes nothing.
bool WouldChange(const std::string& what);
// The same, with the text built by describe() only in a read-only run: for
// the gates that every message passes, whose text costs formatting.
template <std::invocable Describe>
bool WouldChange(Describe&& describe) {
  return ReadOnlyRun() && WouldChange(std::string(describe()));
}

// The problems a check has found: every configuration error and every
// start-up step that failed.
void NoteProblem();
unsigned ProblemCount();

// True in a dry run, whose trace lines are worth building.
bool DryRunTracing();
// A screen-only line of the dry-run trace; nothing in a normal run.
void DryRunTrace(const std::string& line);
// Keeps the trace and the progress lines of a message that was not asked for
// off the screen ("-d" narrowed to one message); the run itself goes on
// unchanged, its errors and warnings still shown.
void MuteDryRunTrace(bool mute);
