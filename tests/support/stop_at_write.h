// Stops an operation at one of its writes the way a kill would: the
// operation runs in a child process over a FaultyFileSystem that ends the
// child at write n, so neither the rest of the operation nor any clean-up
// (a busy flag removed, an exit handler) happens. The parent then looks at
// the files with the real file system, where the next run would find them.
//
//   ChildRun whole = RunStoppedAtWrite(-1, op);     // how many writes op makes
//   for (int n = 0; n < whole.writes; ++n) {
//     ASSERT_EQ(RunStoppedAtWrite(n, op).end, ChildRun::End::Stopped);
//     ... check what is on disk, then the next run ...
//   }
//
// The child must not use EXPECT or ASSERT: op tells success by its result.
#pragma once

#include <functional>

#include "platform/file_system_seam.h"

struct ChildRun {
  enum class End {
    Completed,  // op returned true
    Refused,    // op returned false
    Stopped,    // the child ended at write n
    Crashed,    // any other end (a signal, another exit status)
  };
  End end = End::Crashed;
  int writes = 0;  // writes op attempted (Completed and Refused only)
};

// Runs op in a child over a file system that ends the child at write n
// (from 0; n < 0 stops nothing) and waits for it.
ChildRun RunStoppedAtWrite(int n, const std::function<bool(platform::FileSystem&)>& op);

const char* EndText(ChildRun::End end);
