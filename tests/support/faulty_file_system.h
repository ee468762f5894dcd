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
// TearWrite stops a write part way instead: a kill may end a write that
// spans pages of the file between two of them (the system copies a large
// write a page at a time and looks for a fatal signal in between), so the
// file holds the first bytes of the write and the old bytes after them.
// PageCuts lists where write n can be cut so.
//
//   FaultyFileSystem fs;                 // counts, fails nothing
//   op(fs);  int writes = fs.Writes();   // how many writes op makes
//   for (int n = 0; n < writes; ++n) {
//     FaultyFileSystem stop;  stop.FailWrite(n);
//     op(stop);  ... reopen with platform::RealFileSystem() and check ...
//   }
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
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
  // Write number n (a write of bytes) puts only its first keep bytes into
  // the file, then fails as FailWrite(n, after) does.
  void TearWrite(int n, std::size_t keep, After after = After::Stop) {
    FailWrite(n, after);
    keep_ = keep;
  }
  // The page size of the cuts.
  static constexpr std::uint64_t kPage = 4096;
  // Where a kill can cut write n (from 0) of the run so far: for a write of
  // bytes that crosses a page boundary of its file, the number of its bytes
  // before each such boundary; empty for any other write.
  std::vector<std::size_t> PageCuts(int n) const;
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
  // Counts the write of n bytes at offset of the file name; when it is the
  // one to tear, write_part(k) puts its first k bytes in first.
  bool AttemptWrite(const std::string& name, std::uint64_t offset, std::size_t n,
                    const std::function<bool(std::size_t)>& write_part);

 private:
  platform::FileSystem& real_;
  int fail_at_ = -1;
  After after_ = After::Stop;
  int error_ = ENOSPC;
  int writes_ = 0;
  int syncs_ = 0;
  bool failed_ = false;
  std::size_t keep_ = 0;  // bytes the failing write still puts in (TearWrite)
  std::vector<std::string> journal_;
  struct Span {
    std::uint64_t offset = 0;
    std::size_t size = 0;  // 0: no write of bytes
  };
  std::vector<Span> spans_;  // one per write attempted
};
