// The handler for SIGSEGV and SIGILL: a five-line entry in "Velkor.err",
// the semaphore released, exit with status 255 through the exit handler.
#pragma once

void InstallCrashHandler();
void CrashHandler(int signal_number);

inline constexpr const char* kCrashReportFile = "Velkor.err";
