// Path text rules of this platform: both "/" and "\" separate path parts,
// "/" is the separator written, and names reach the file system unchanged.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr char kPathSeparator = '/';

inline bool IsPathSeparator(char c) {
  return c == '/' || c == '\\';
}

// Position of the last separator ("/" or "\"), or npos.
std::string::size_type LastSeparator(std::string_view path);

// Position of the first separator, or npos.
std::string::size_type FirstSeparator(std::string_view path);

// True when the text contains a separator.
bool HasSeparator(std::string_view path);

// True when the text ends in a separator.
bool EndsWithSeparator(std::string_view path);

// Appends "/" unless the text already ends in a separator (settings used as
// directory prefixes).
std::string WithTrailingSeparator(std::string_view path);

// Removes one trailing separator, except from a text of one character.
std::string WithoutTrailingSeparator(std::string_view path);

// Joins a directory and a name with one separator between them.
std::string JoinPath(std::string_view dir, std::string_view name);

// The path as seen from the root: a path that begins with "/" unchanged,
// any other one behind the current directory (leading "./" dropped). Other
// programs (the mailer reading a flow file) resolve a relative path from
// their own directory. Unchanged when the current directory is unknown.
std::string AbsolutePath(std::string_view path);

}  // namespace platform
