// State of the grammar that lives across the statements of one reading and
// across included files (an included file continues the current block).
#pragma once

#include "compose/rule_settings.h"

struct ConfigState {
  // The settings of the last ScanDir block declared so far; null before the
  // first "ScanDir:". The scoped statements ("MaxAge:", "MaxAttachSize:",
  // "LoopStr:", "FileInbound:") set these instead of the global values once
  // a block exists.
  RuleSettings* block_settings = nullptr;
};

extern ConfigState ConfigRead;

// Forgets the reading state (tests; a new reading).
void ResetConfigState();
