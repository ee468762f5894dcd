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

// Removes a semaphore that a killed run left behind. True when it was one.
bool RemoveStale(const std::string& name) {
  long pid = 0;
  if (ReadMark(name, &pid) != MarkState::Stale) return false;
  if (std::remove(name.c_str()) != 0 && errno != ENOENT) return false;
  Log.Start(101) << "Stale semaphore file '" << name << "' of process " << pid << " removed."
                 << '\n';
  return true;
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
  if (!name.empty() && platform::FileExists(name)) RemoveStale(name);

  unsigned counter = Cfg.SemaphoreWait;
  bool waited = false;
  while (!name.empty() && platform::FileExists(name)) {
    if (StopRequested()) return false;
    if (!waited) Log.Start(101) << "Detected semaphore file '" << name << "'." << '\n';
    waited = true;
    sleep(1);
    if (RemoveStale(name)) break;
    --counter;
    if (counter == 0) break;
  }
  if (StopRequested()) return false;
  if (waited) {
    Log.Start(101) << "Semaphore file '" << name
                   << (platform::FileExists(name) ? "' now ignored by time." : "' now released.")
                   << '\n';
  }
  long pid = 0;
  const MarkState state = name.empty() ? MarkState::Missing : ReadMark(name, &pid);
  auto stop_beside = [&] {
    // Never run beside a live run of our own.
    Log.Start(100) << "Semaphore file '" << name << "' is held by running process " << pid
                   << ". Stop." << '\n';
    return false;
  };
  if (state == MarkState::Alive) return stop_beside();
  // A foreign or stale file still present after the wait is taken over. A
  // missing one is not removed: another run may have made it just now.
  if (state == MarkState::Foreign || state == MarkState::Stale) std::remove(name.c_str());
  const int error = name.empty() ? ENOENT : CreateMarkedFile(name);
  // Another run made it between the look and the creation.
  if (error == EEXIST && ReadMark(name, &pid) == MarkState::Alive) return stop_beside();
  if (error != 0) {
    Log.Start(100) << "Unable to create semaphore file '" << name << "'." << '\n';
    return false;
  }
  held = true;
  return true;
}

void ReleaseSemaphore() {
  if (!held) return;
  if (Cfg.SemaphoreFile) std::remove(Cfg.SemaphoreFile->c_str());
  held = false;
}

void ReleaseSemaphoreInSignal() {
  if (!held || !Cfg.SemaphoreFile) return;
  ::unlink(Cfg.SemaphoreFile->c_str());
  held = false;
}

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Run, [] { held = false; });
}  // namespace
