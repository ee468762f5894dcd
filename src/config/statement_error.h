// How a statement handler fails: the message goes to the three-line report
// of the line being read, and the handler returns -1.
#pragma once

#include <string>

// Reports the message; always -1.
int Fail(const std::string& message);

// A check of another subsystem refused: reports its text unless that
// subsystem reported already (empty text). Always -1.
int FailWith(const std::string& error);
