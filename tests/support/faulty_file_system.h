// A file system for tests that makes one chosen write fail, as LevelDB's
// fault-injection environment does: wrap the real one, count every call
// that changes a file (a creating Open, WriteAt, Truncate, MapForWriting,
// Rename, Remove, Link), and fail the one numbered n (from 0) with the errno
// given.
//
// After::Stop fails every later write too, so the files stay what a kill at
// that moment leaves (nothing the writer does afterwards reaches the disk);
// After::GoOn fails that one write only, as a disk that was full for a
// moment, so a writer's attempt to put things back can be seen.
// After::Exit ends the process at that write instead, as a kill does:
// nothing after it happens, not even what passes outside this file system
// (a busy flag removed, the exit handlers). It is meant for a child process
// (support/stop_at_write.h).
//
//   FaultyFileSystem fs;                 // counts, fails nothing
//   op(fs);  int writes = fs.Writes();   // how many writes op makes
//   for (int n = 0; n < writes; ++n) {
//     FaultyFileSystem stop;  stop.FailWrite(n);
//     op(stop);  ... reopen with platform::RealFileSystem() and check ...
//   }
#pragma once

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system_seam.h"

class FaultyFileSystem : public platform::FileSystem {
 public:
  enum class After { Stop, GoOn, Exit };
  // The exit status of a process ended by After::Exit.
  static constexpr int kExitStatus = 86;

  explicit FaultyFileSystem(platform::FileSystem& real = platform::RealFileSystem())
      : real_(real) {}

  // Write number n (from 0) fails with error; -1 fails none.
  void FailWrite(int n, After after = After::Stop, int error = ENOSPC) {
    fail_at_ = n;
    after_ = after;
    error_ = error;
  }
  // Writes attempted so far (failed ones included).
  int Writes() const { return writes_; }
  // Whether a write has failed.
  bool Failed() const { return failed_; }
  // One line per write attempted, "write NAME@OFFSET+N", "truncate NAME@SIZE",
  // "rename FROM TO", ... (for the message of a failing test).
  const std::vector<std::string>& Journal() const { return journal_; }
  std::string JournalText() const;

  std::unique_ptr<platform::File> Open(const std::string& path, platform::OpenMode how,
                                       unsigned mode = 0666) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Remove(const std::string& path) override;
  bool Link(const std::string& existing, const std::string& new_name) override;
  // Counted apart from the writes (a sync changes nothing another process
  // sees), then passed on.
  bool SyncFileSystems(const std::vector<std::string>& dirs) override;
  // File-system syncs asked for so far.
  int Syncs() const { return syncs_; }

  // Counts one write described by what; false (errno set) when it fails.
  bool Attempt(const std::string& what);

 private:
  platform::FileSystem& real_;
  int fail_at_ = -1;
  After after_ = After::Stop;
  int error_ = ENOSPC;
  int writes_ = 0;
  int syncs_ = 0;
  bool failed_ = false;
  std::vector<std::string> journal_;
};
