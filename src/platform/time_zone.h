// The local time zone, settled once at start-up.
#pragma once

namespace platform {

// Without TZ in the environment the C library checks /etc/localtime again at
// every mktime and localtime (a stat a call, thousands in a scan). When TZ is
// unset and that file exists, TZ is set to ":/etc/localtime", the same zone
// by name, so the file is read once; programs started later see the same
// zone. A TZ that is set (even empty) is left as it is. Then tzset().
void SettleTimeZone();

}  // namespace platform
