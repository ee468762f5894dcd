// The statements of the rule blocks: "ScanDir:" opens a block, the mask
// statements and "Action:" fill it. Their forms are written above each
// parser (scandir_statement.cpp, mask_statements.cpp, action_statement.cpp,
// schedule_items.cpp); grammar.cpp lists them in its statement table.
#pragma once

#include <string>

#include "config/grammar.h"
#include "config/statement_error.h"
#include "rules/times.h"

class NormalMask;
struct ScanDir;

// Statement parsers of the table in grammar.cpp.
int ParseScanDirStatement(ConfigParser& p, Kw keyword);
// "Mask:", "*Mask:", "+Mask:".
int ParseNormalMaskStatement(ConfigParser& p, Kw keyword);
// "KludgeMask:", "*KludgeMask:", "+KludgeMask:".
int ParseKludgeMaskStatement(ConfigParser& p, Kw keyword);
// "BodyMask:", "*BodyMask:", "+BodyMask:".
int ParseBodyMaskStatement(ConfigParser& p, Kw keyword);
int ParseActionStatement(ConfigParser& p, Kw keyword);

// The parts the statements share.

// The last block of ScanDirList: masks, actions and the scoped settings go
// to it. Null before the first "ScanDir:".
ScanDir* LastBlock();

// True when the next token begins a schedule ("Daily" or "Weekly").
bool PeekSchedule(ConfigParser& p);
// One schedule: "Daily" or "Weekly" with its items; the windows go to
// times. 0, or -1 after reporting.
int ParseSchedule(ConfigParser& p, TimesList& times);

// The six fields of a "Mask:" statement (from-name … flags), into mask.
// template_mode: the fields are the header template of "Rewrite" or
// "NewMsg" (other address rules, no mask-only flags). Stops before the
// token after the flags (the line end, or "[" of an action's schedule).
// 0, or -1 after reporting.
int ParseHeaderFields(ConfigParser& p, NormalMask& mask, bool template_mode);
