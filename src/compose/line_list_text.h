// The printed form of a message's control or tail lines for templates: one
// text line per list line, with no SOH byte, no SEEN-BY line, no tearline and
// no origin line, so pasting it into a new message creates no control lines
// and no tail.
#pragma once

#include <string>

#include "message/cmsg.h"

std::string LineListText(const Kludges& list);
