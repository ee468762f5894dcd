#include "run/timestamp.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/file_system.h"
#include "platform/text_file.h"
#include "run/config_error.h"
#include "run/log_stream.h"
#include "run/run_mode.h"
#include "run/run_state.h"
#include "run/settings.h"

std::uint32_t LastTime = 0;

bool ReadLastTime(const std::string& name) {
  std::time_t mtime = 0;
  if (!platform::FileModTime(name, &mtime)) {
    if (errno == ENOENT) {
      LastTime = 0;
      return true;
    }
    Log.Start(100) << "Unable to get time from file '" << name << "'" << '\n';
    return false;
  }
  LastTime = static_cast<std::uint32_t>(mtime);
  return true;
}

int SetTimeStampFile(const std::string& name) {
  if (!platform::CanWriteExistingFile(name)) {
    if (WouldChange("create timestamp file " + name)) {
      // A check or dry run predicts the real run: that one creates the
      // missing file now, and its fresh time is the time of the last run.
      if (!platform::FileExists(name)) {
        Cfg.TimeStampFile = name;
        LastTime = static_cast<std::uint32_t>(std::time(nullptr));
        return 0;
      }
    } else {
      if (!platform::OpenFile(name, "a")) {
        ConfigError("Unable to create Timestamp file");
        return -1;
      }
    }
  }
  Cfg.TimeStampFile = name;
  return ReadLastTime(name) ? 0 : -1;
}

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Run, [] { LastTime = 0; });
}  // namespace
