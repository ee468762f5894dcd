// Text-mode reading: a CR LF pair reads as one line end, as text mode does
// on the platform the file formats come from. Writing text uses "\n".
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
// An open C stream that closes itself.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr OpenFile(const std::string& path, const char* mode);

// A file without a name for scratch data, read and written ("w+b") and gone
// when it is closed; null with errno when none can be made.
FilePtr OpenScratchFile();

// Writes bytes to the stream and closes it. Buffered text reaches the file
// only on close, so a failed close lost it too. 0, or the errno of the
// first failed step.
int WriteAndClose(FilePtr file, std::string_view bytes);

// Opens a file that the configuration or a message names, for reading ("r",
// "rb") or updating ("r+b"). The open never waits (a FIFO without a writer)
// and anything but a regular file (FIFO, device, directory, socket) is
// refused: null with *not_regular set and errno EINVAL. Otherwise null with
// errno from the system when the file cannot be opened.
FilePtr OpenRegularFile(const std::string& path, const char* mode, bool* not_regular = nullptr);

// The same test on an open descriptor, made non-blocking again when it is a
// regular file; false (errno EINVAL) for anything else.
bool KeepRegularFile(int fd);

// fgets in text mode: reads at most size-1 characters, stops after a line
// feed, and delivers a CR LF pair as a single "\n". Returns buf, or nullptr
// at the end of the file when nothing was read.
char* TextGets(char* buf, int size, std::FILE* f);

// Reads one whole line (without its line end) into line; false at the end of
// the file. Lines of any length; CR LF and LF both end a line.
bool ReadTextLine(std::FILE* f, std::string& line);

}  // namespace platform
