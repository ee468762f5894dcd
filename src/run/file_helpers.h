// Small file-system and text helpers shared by many subsystems.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Ends the run with "Internal Error. Out of memory.".
[[noreturn]] void OutOfMemory();

bool DirExists(const std::string& path);

// Directory part (up to and including the last separator, else up to and
// including the first ":"); empty when there is none. The bool result says
// whether a part was found.
bool DirPart(std::string_view path, std::string* out);
// Name part (after the last separator, else after the first ":", else all).
bool NamePart(std::string_view path, std::string* out);

// Case-insensitive (ASCII) wildcard match of a file name; "*" matches all.
bool FileNameMatch(std::string_view name, std::string_view pattern);

bool AllDigits(std::string_view text);
bool AllHexDigits(std::string_view text);

// Copies the source over the destination, then removes the source (a move
// that works across file systems). False when either step failed.
bool MoveFileByCopy(const std::string& destination, const std::string& source);

// Creates the directories the path lies in (those there already are no
// error). False with errno when the last of them is still missing.
bool MakeDirectoriesFor(const std::string& path);

// Creates the directories of the path and opens the file with the mode;
// files and directories get the permissions the file-creation mask allows.
std::FILE* CreateWithDirs(const std::string& path, const char* mode);

// OEM upper case in place.
void UpperOem(std::string& text);
void UpperOem(char* text);

// Local offset from UTC in whole hours (half hours are lost).
int LocalUtcOffset();
// The same computed from two broken-down times (tests).
int UtcOffsetFrom(int local_hour, int local_min, int utc_hour, int utc_min);
