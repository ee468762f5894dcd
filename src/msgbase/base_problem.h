// The cause behind a message base that cannot be bound, in words that tell
// the sysop what to do. It goes on the line after a configuration error
// that names neither the base nor the cause.
#pragma once

#include <string>

// "directory 'out' does not exist: create it or add CreateMissingBase", or
// another cause; "" when none can be named.
std::string BaseProblem(const std::string& name);
