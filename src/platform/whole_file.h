// Small files whole in one go. Reading: open (never waiting), fstat, one
// read, close; writing: the bytes made in memory, then one write. Message
// files are read and written this way, so a scan of a large base costs four
// system calls a message, not a stdio stream's dozen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class ReadFileResult {
  Read,        // bytes hold the whole file
  NotRegular,  // a FIFO, device, directory or socket: refused without blocking
  OpenFailed,  // errno from open or fstat
  ReadFailed,  // errno from read
};

struct FileIdentity;

// Reads the regular file at path into bytes (replacing what it held);
// identity, when given, gets the file's identity as read (from the same
// fstat, so it costs nothing more).
ReadFileResult ReadRegularFile(const std::string& path, std::vector<char>& bytes,
                               FileIdentity* identity = nullptr);

// Reads at most size bytes from the start of the file at path, in one read,
// without following a symbolic link there and without waiting at a FIFO:
// the count read (0 for an empty file), or -1 with errno (ENOENT when
// nothing has the name, ELOOP for a symbolic link).
long ReadFileStart(const std::string& path, char* buf, std::size_t size);

// Writes size bytes to fd, going on after short writes; false with errno
// (ENOSPC when the system wrote nothing and gave no reason). Only write(2)
// and errno, nothing allocated: async-signal-safe, so the crash handler
// writes its screen line with it.
bool WriteAll(int fd, const void* data, std::size_t size);
// The same at offset, leaving the descriptor's position alone.
bool WriteAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset);

// Ends the regular file at path with tail, placed at offset: the bytes are
// written first, then whatever follows them is cut off, so that a stop in
// between leaves the tail in place. False with errno.
bool EndFileWith(const std::string& path, long long offset, const void* tail, std::size_t size);

// Whether a replaced file reaches the disk before its new name is given.
enum class Flush {
  BeforeRename,  // survives a system crash, at the cost of a wait per file
  Later,         // survives a killed process; the system writes it in its time
};

// Replaces the file at path with the given parts, one after the other,
// written to temp first (with path's permissions) and renamed over path:
// readers and a kill at any moment see the old file or the new one.
// False with errno set; temp is gone then and path as it was.
bool ReplaceWholeFile(const std::string& path, const std::string& temp,
                      const std::vector<std::string_view>& parts, Flush flush);

}  // namespace platform
