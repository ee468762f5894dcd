// The timestamp file: its modification time records the start of the last
// run. The configuration names it ("TimeStampFile:"), start-up reads that
// time into LastTime and shutdown writes the start time of this run back.
#pragma once

#include <cstdint>
#include <string>

// Start time of the previous run; 0 = not known (no timestamp file, or "-t").
extern std::uint32_t LastTime;

// The "TimeStampFile:" statement after its own checks: creates the file when
// it is missing or not writable ("Unable to create Timestamp file" through
// ConfigError), keeps the name in Cfg.TimeStampFile and reads LastTime from
// the file's modification time. Returns 0, or -1 after reporting.
int SetTimeStampFile(const std::string& name);

// LastTime from the file's modification time: 0 when the file does not
// exist; false (after the level-100 line) when its status cannot be read.
bool ReadLastTime(const std::string& name);
