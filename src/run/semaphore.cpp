#include "run/semaphore.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/file_system.h"
#include "run/log_stream.h"
#include "run/process_mark.h"
#include "run/run_mode.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "run/stop_signal.h"

namespace {

// Read by the crash handler too.
volatile std::sig_atomic_t held = false;

// Takes the semaphore when it is free or was left by a killed run (that
// one is taken over with a log line). Held: another program or run has it.
TakeResult TryTake(const std::string& name, MarkState* state, int* error) {
  long pid = 0;
  const TakeResult taken = TakeMarkedFile(name, &pid, state, error);
  if (taken == TakeResult::TookOver)
    Log.Start(101) << "Stale semaphore file '" << name << "' of process " << pid << " removed."
                   << '\n';
  return taken;
}

}  // namespace

bool HoldsSemaphore() {
  return held;
}

bool AcquireSemaphore() {
  if (!Cfg.SemaphoreFile) return true;
  const std::string& name = *Cfg.SemaphoreFile;
  // A read-only run keeps out of a real run's way by changing nothing.
  if (WouldChange("take semaphore " + name)) return true;
  if (name.empty()) {
    Log.Start(100) << "Unable to create semaphore file '" << name << "'." << '\n';
    return false;
  }
  MarkState state = MarkState::Missing;
  int error = 0;
  TakeResult taken = TryTake(name, &state, &error);

  unsigned counter = Cfg.SemaphoreWait;
  bool waited = false;
  while (taken == TakeResult::Held) {
    if (StopRequested()) return false;
    if (!waited) Log.Start(101) << "Detected semaphore file '" << name << "'." << '\n';
    waited = true;
    sleep(1);
    taken = TryTake(name, &state, &error);
    if (taken != TakeResult::Held) break;
    --counter;
    if (counter == 0) break;
  }
  if (StopRequested()) {
    if (taken == TakeResult::Created || taken == TakeResult::TookOver) platform::RemoveFile(name);
    return false;
  }
  if (waited) {
    Log.Start(101) << "Semaphore file '" << name
                   << (taken == TakeResult::Held ? "' now ignored by time." : "' now released.")
                   << '\n';
  }
  long pid = 0;
  auto stop_beside = [&] {
    // Never run beside a live run of our own.
    Log.Start(100) << "Semaphore file '" << name << "' is held by running process " << pid
                   << ". Stop." << '\n';
    return false;
  };
  if (taken == TakeResult::Held) {
    state = ReadMark(name, &pid);
    if (state == MarkState::Alive) return stop_beside();
    // Another program's file still present after the wait is ignored, never
    // removed: it is that program's to remove, and this run then holds no
    // semaphore of its own (nothing to remove at its end either).
    if (state == MarkState::Foreign) return true;
    // Gone meanwhile, or left by a killed run of ours: taken now. Another
    // run may have made it between the look and the creation.
    taken = TryTake(name, &state, &error);
    if (taken == TakeResult::Held && ReadMark(name, &pid) == MarkState::Alive)
      return stop_beside();
  }
  if (taken == TakeResult::Failed || taken == TakeResult::Held) {
    Log.Start(100) << "Unable to create semaphore file '" << name << "'." << '\n';
    return false;
  }
  held = true;
  return true;
}

void ReleaseSemaphore() {
  if (!held) return;
  if (Cfg.SemaphoreFile) platform::RemoveFile(*Cfg.SemaphoreFile);
  held = false;
}

void ReleaseSemaphoreInSignal() {
  if (!held || !Cfg.SemaphoreFile) return;
  platform::UnlinkName(Cfg.SemaphoreFile->c_str());
  held = false;
}

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Run, [] { held = false; });
}  // namespace
