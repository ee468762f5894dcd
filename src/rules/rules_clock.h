// The current time as the rules engine sees it: schedules, message age and
// the date of new messages. Tests fix it to a known moment.
#pragma once

#include <ctime>

// The system time, or the fixed time set with SetRulesNow.
std::time_t RulesNow();
// From now on RulesNow returns t (tests).
void SetRulesNow(std::time_t t);
// RulesNow follows the system clock again.
void ClearRulesNow();
