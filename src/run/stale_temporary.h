// Temporary files named after the process that writes them:
// "NAME.PID.tmp" beside the file NAME they will replace. A run that is
// killed while it writes one leaves it behind; the next run that walks the
// directory removes those whose process no longer exists on this machine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// path + "." + this process's id + ".tmp".
std::string TemporaryNameFor(const std::string& path);

// The process id of a temporary's name ("0001abcd.pkt.4711.tmp" gives
// 4711), or 0 when the name is no such temporary.
long TemporaryOwner(std::string_view name);

// Removes the entries of dir (names as listed) that are temporaries of a
// process gone from this machine and whose NAME part matches the wildcard
// pattern (file-name match, e.g. "*.[Pp][Kk][Tt]"). Each removal is logged;
// a temporary that cannot be removed is an error line with the reason.
// Returns the number removed.
int RemoveStaleTemporaries(const std::string& dir, const std::vector<std::string>& names,
                           std::string_view pattern);
