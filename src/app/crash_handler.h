// The handler for SIGSEGV and SIGILL: a five-line entry in "Velkor.err",
// the semaphore released, exit with status 255. It runs in a signal handler
// of a program in an unknown state, so it uses only async-signal-safe calls
// (open, write, unlink, _exit): everything else is prepared at start-up.
#pragma once

#include <cstddef>
#include <ctime>

void InstallCrashHandler();
void CrashHandler(int signal_number);

// The five lines of one entry for the local time now + utc_offset seconds;
// returns the length written into buf (truncated to size). Needs no library
// call, so the handler can use it.
std::size_t FormatCrashReport(char* buf, std::size_t size, std::time_t now, long utc_offset,
                              long check_point, unsigned signal_number);

inline constexpr const char* kCrashReportFile = "Velkor.err";
