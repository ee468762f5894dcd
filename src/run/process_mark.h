// The mark Velkor writes into the files that stand for a running process
// (busy flags, the semaphore): "Velkor PID on HOST". A file with this mark
// whose process is gone from this machine was left by a killed run and may
// be removed; a file without it belongs to another program, whatever it
// contains.
#pragma once

#include <string>

// The mark of this process, one line.
std::string ProcessMark();
// The mark that process pid on this machine writes.
std::string ProcessMarkOf(long pid);

// Creates the file exclusively and writes this process's mark into it.
// 0 on success, otherwise the errno of the failed step (EEXIST: it exists).
// A file that could not be completed is removed again.
int CreateMarkedFile(const std::string& path);

// True when no process with this id exists on this machine (any more).
bool ProcessGone(long pid);

enum class MarkState {
  Foreign,  // no Velkor mark, an unreadable file, or another machine's mark
  Alive,    // Velkor's mark of a process that runs on this machine
  Stale,    // Velkor's mark of a process that no longer exists here
  Missing,  // the file is gone
};

// Reads the mark of an existing file; *pid gets the recorded process id
// when the file carries Velkor's mark.
MarkState ReadMark(const std::string& path, long* pid);

enum class TakeResult {
  Created,      // the file was not there; this run made it
  TookOver,     // it was a stale one of a killed run; it is this run's now
  Held,         // another program or a live run holds it (a live one may have
                // taken it over just now)
  Failed,       // it could not be created (errno in *error)
};

// Creates the marked file exclusively, taking over one that a killed run
// left. The takeover takes turns with any other run doing the same in that
// directory, looks at the mark once more under that lock, removes the stale
// file, creates its own and checks again that the file now there carries
// its own mark; so two runs never both believe they hold it. *stale_pid
// gets the process id of a file taken over, *state what held it (Foreign or
// Alive) when the result is Held.
TakeResult TakeMarkedFile(const std::string& path, long* stale_pid, MarkState* state,
                          int* error);
