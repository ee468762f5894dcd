// Macro expansion of single texts: the "Display" text, the header subject
// of Rewrite/NewMsg and the "Call" command line.
#pragma once

#include <string>
#include <string_view>

class cMSG;

// The text with its macros replaced, expanded against the message (as both
// msg and newMsg; no rule). Values are inserted as they are.
std::string ExpandText(const cMSG* message, std::string_view text);

// The same for a command line that /bin/sh runs: every macro value becomes
// exactly one shell word (quoted, embedded quotes escaped), so a subject
// such as "x; rm -rf ~" reaches the program as one argument. The text
// between macros is the sysop's own and stays as written.
std::string ExpandCommandLine(const cMSG* message, std::string_view text);
