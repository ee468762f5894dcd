// The progress marker printed in the crash report. Each site that sets it
// uses a constant of its own from the enumeration below, so a report names
// the step the program was in. Values are never tested.
#pragma once

#include <cstdint>

extern volatile std::int32_t CheckPoint;

// Ranges by subsystem keep the values unique per site:
//   1xx run, 2xx config, 3xx ftn, 4xx message, 5xx msgbase, 6xx rules,
//   7xx compose, 8xx nodelist, 9xx outbound.
// Each subsystem declares its own constants in its own header, inside its
// range (see config/config_check_points.h).
inline void SetCheckPoint(std::int32_t site) {
  CheckPoint = site;
}
