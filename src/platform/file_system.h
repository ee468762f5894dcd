// The one seam to the file system for the operations the C library does not
// spell the same on every platform: copy with overwrite, exclusive creation,
// hidden names, times and directory listings.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace platform {

bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);
// Whether this process may write the file, or create it when it does not
// exist yet (its directory is writable); nothing is created.
bool CanWriteFile(const std::string& path);

// Copies the bytes of source over destination (replacing it). The copy is
// complete or the result is false.
bool CopyFileReplace(const std::string& destination, const std::string& source);

// Creates the file only when it does not exist yet (O_CREAT|O_EXCL).
// Returns the open descriptor, or -1 with errno set.
int CreateExclusive(const std::string& path);

// A hidden file here is one whose name begins with ".".
bool IsHiddenName(const std::string& path);

// Modification time in seconds; false when the file cannot be examined.
bool FileModTime(const std::string& path, std::time_t* mtime);

// File size in bytes; false when the file cannot be examined.
bool FileSize(const std::string& path, long long* size);

// Sets access and modification times; false with errno set on failure.
bool SetFileTimes(const std::string& path, std::time_t atime, std::time_t mtime);

// Names in a directory (without "." and ".."), in the order the system lists
// them. False when the directory cannot be opened.
bool ListDirectory(const std::string& dir, std::vector<std::string>* names);

// Creates one directory; existing directories are not an error.
bool MakeDirectory(const std::string& path);

// Clears the process's file-creation mask, so flags and packets are readable
// and writable by the mailer's user too.
void ClearCreationMask();

}  // namespace platform
