// Message text (names, subjects, the sysop's Display texts with their macros)
// is kept in the OEM charset; on the screen and in the log file it is shown
// in the charset of the user's locale, so that a UTF-8 terminal reads it.
#pragma once

#include <string_view>

#include "run/log_stream.h"

struct OemText {
  std::string_view text;
};

LogStream& operator<<(LogStream& log, OemText text);
