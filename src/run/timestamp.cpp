#include "run/timestamp.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/file_system.h"
#include "run/log_stream.h"
#include "run/settings.h"

std::uint32_t LastTime = 0;

std::string OpenTimeStampFile(const std::string& name) {
  if (!platform::FileExists(name) || ::access(name.c_str(), W_OK) != 0) {
    std::FILE* f = std::fopen(name.c_str(), "a");
    if (f == nullptr) return "Unable to create Timestamp file";
    std::fclose(f);
  }
  Cfg.TimeStampFile = name;
  std::time_t mtime = 0;
  if (!platform::FileExists(name)) {
    LastTime = 0;
    return "";
  }
  if (!platform::FileModTime(name, &mtime)) {
    Log.Start(100) << "Unable to get time from file '" << name << "'" << '\n';
    return "-";
  }
  LastTime = static_cast<std::uint32_t>(mtime);
  return "";
}
