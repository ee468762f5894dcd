// SIGTERM, SIGINT and SIGHUP (a sysop's Ctrl-C, a shutdown, a scheduler's
// timeout) ask the run to stop. The handler only records the signal; the
// run checks for it between messages and between bases, so the write in
// progress is finished before it stops, and leaves through the exit
// handler, which removes busy flags, temporary files and the semaphore.
#pragma once

void InstallStopSignals();
// True once one of the signals has arrived.
bool StopRequested();
// The signal that asked to stop, 0 when none did.
int StopSignal();
// Forgets a recorded signal (tests).
void ClearStopRequest();
