// The program's entry and exit: options, start-up (Init), the main loop over
// all rules (ScanAll) and the exit handler (Shutdown) that every exit after
// start-up passes through.
#pragma once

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
// Scans every rule in configuration order; a failed scan ends the loop, and
// the run still ends normally.
void ScanAll();
void Shutdown();

void PrintBanner();
void PrintUsage();
