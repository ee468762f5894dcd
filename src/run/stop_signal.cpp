/*
 * The handler only stores the signal number in a flag that StopRequested and StopSignal read.
 * ClearStopRequest and the run-state reset set it back to 0.
 */
#include "run/stop_signal.h"

#include <csignal>
#include <initializer_list>

#include "run/run_state.h"

namespace {

// A later signal overwrites the number recorded earlier.
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void RecordStop(int signal_number) {
  g_stop_signal = signal_number;
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = RecordStop;
  // No other signal is blocked while the handler runs.
  sigemptyset(&action.sa_mask);
  // Interrupted file operations restart: a write is never cut short here.
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

bool StopRequested() {
  return g_stop_signal != 0;
}

int StopSignal() {
  return g_stop_signal;
}

void ClearStopRequest() {
  g_stop_signal = 0;
}

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Run, [] { g_stop_signal = 0; });
}  // namespace
