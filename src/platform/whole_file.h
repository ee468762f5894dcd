// Reading a small file whole in one go: open (never waiting), fstat, one
// read, close. Message files are read this way, so a scan of a large base
// costs four system calls a message, not a stdio stream's dozen.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class ReadFileResult {
  Read,        // bytes hold the whole file
  NotRegular,  // a FIFO, device, directory or socket: refused without blocking
  OpenFailed,  // errno from open or fstat
  ReadFailed,  // errno from read
};

// Reads the regular file at path into bytes (replacing what it held).
ReadFileResult ReadRegularFile(const std::string& path, std::vector<char>& bytes);

}  // namespace platform
