#include "run/semaphore.h"

#include <unistd.h>

#include <cstdio>

#include "platform/file_system.h"
#include "run/log_stream.h"
#include "run/run_mode.h"
#include "run/settings.h"

namespace {
bool held = false;
}

bool HoldsSemaphore() {
  return held;
}

bool AcquireSemaphore() {
  if (!Cfg.SemaphoreFile) return true;
  const std::string& name = *Cfg.SemaphoreFile;
  // A read-only run keeps out of a real run's way by changing nothing.
  if (WouldChange("take semaphore " + name)) return true;
  unsigned counter = Cfg.SemaphoreWait;
  bool waited = false;
  while (!name.empty() && platform::FileExists(name)) {
    if (!waited) Log.Start(101) << "Detected semaphore file '" << name << "'." << '\n';
    waited = true;
    sleep(1);
    --counter;
    if (counter == 0) break;
  }
  if (waited) {
    Log.Start(101) << "Semaphore file '" << name
                   << (platform::FileExists(name) ? "' now ignored by time." : "' now released.")
                   << '\n';
  }
  // A foreign file still present after the wait is taken over.
  std::remove(name.c_str());
  std::FILE* f = name.empty() ? nullptr : std::fopen(name.c_str(), "wb");
  if (f == nullptr) {
    Log.Start(100) << "Unable to create semaphore file '" << name << "'." << '\n';
    return false;
  }
  std::fclose(f);
  held = true;
  return true;
}

void ReleaseSemaphore() {
  if (!held) return;
  if (Cfg.SemaphoreFile) std::remove(Cfg.SemaphoreFile->c_str());
  held = false;
}
