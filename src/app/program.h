// The program's entry and exit: options, start-up (Init), the main loop over
// all rules (ScanAll) and the exit handler (Shutdown) that every exit after
// start-up passes through.
#pragma once

#include <cstdio>
#include <ctime>

// Start of this run; written back to the timestamp file at shutdown.
struct RunStartTime {
  std::time_t access = 0;
  std::time_t modification = 0;
};
extern RunStartTime StartTime;
extern bool UnpackOutbound;

int VelkorMain(int argc, char** argv);
// Start-up: 1 when the run can go on, 0 when it failed (reported).
int Init();
// "-u": the outbound unpacked into the TempMail base. 1 on success.
int UnpackToTempMail();
// Scans every rule in configuration order; a failed scan ends the loop.
// 0 when every rule was scanned, 1 when an action failed and the run
// stopped early, or when a base that could not be opened was skipped.
int ScanAll();
void Shutdown();

void PrintBanner();
// The usage text; on the error stream after a mistyped option.
void PrintUsage(std::FILE* stream);
// "-V": the version and the formats read and written.
void PrintVersion();
