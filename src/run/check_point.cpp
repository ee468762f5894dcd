#include "run/check_point.h"

volatile std::int32_t CheckPoint = 0;
