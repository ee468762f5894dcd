// The timestamp file: its modification time records the start of the last
// run. Read at start-up into LastTime, set to the run's start at shutdown.
#pragma once

#include <cstdint>
#include <string>

// Start time of the previous run; 0 = none known.
extern std::uint32_t LastTime;

// Creates the file when it is missing or not writable and reads LastTime
// from its modification time. Returns "" on success, or the configuration
// error text ("Unable to create Timestamp file"); a status that cannot be
// read is logged here and gives the text "-" (already reported).
std::string OpenTimeStampFile(const std::string& name);
