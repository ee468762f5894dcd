// Reading the configuration: the main file and the files it includes. The
// first error of any kind is reported once, in the three-line form of
// ConfigError, and ends the reading.
#pragma once

#include <string>

#include "run/config_error.h"  // ConfigError

// Reads the file and everything it includes. 0 when all was accepted;
// non-zero otherwise (the error has been reported). A missing file gives
// the line "Configuration file '<name>' not found.".
int ReadConfig(const std::string& name);

// The action of the "Include:" statement: reads the named file (relative to
// the working directory) with the same settings and the same current block.
// 0, or -1 after reporting. A file that is already being read is refused.
int IncludeFile(const std::string& name);

// Reads configuration text as if it were the file `name` (tests). Includes
// inside it read real files.
int ReadConfigText(const std::string& text, const std::string& name);
