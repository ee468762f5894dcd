// The cause behind a message base that cannot be bound, in words that tell
// the sysop what to do. It goes on the line after a configuration error
// that names neither the base nor the cause.
#pragma once

#include <string>

// "directory 'out' does not exist: create it or add CreateMissingBase", or
// another cause; "" when none can be named. The base's kind gives it.
std::string BaseProblem(const std::string& name);

// The hints of the kinds: a *.MSG directory (missing, no directory, not
// writable), a Squish or JAM area (missing, not creatable, unreadable), and
// a base of files that must exist and be readable.
std::string MsgDirectoryProblem(const std::string& name);
std::string AreaProblem(const std::string& name);
std::string OpenableBaseProblem(const std::string& name);
