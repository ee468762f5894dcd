// The message text: splitting it into control lines, body and tail lines,
// writing it back with the control lines kept in agreement with the
// header, and the system's own Via line.
#pragma once

#include <cstdio>

#include "message/cmsg.h"

// Splits a NUL-terminated text into kludges, body and vias and fills the
// header fields the control lines carry. The message must have been cleared
// and its header read before.
void ParseText(cMSG& msg, const char* text);

// Takes the line at the cursor (up to CR or NUL), moves the cursor past it
// and past the following CR and LF characters, applies it and stores it.
void ParseKludgeLine(cMSG& msg, const char*& cursor);
// The same for a tail line; stored in vias.
void ParseTailLine(cMSG& msg, const char*& cursor);

// When a message without INTL line gets one: only with "ForceINTL", or
// also when its zones differ (netmail between two known zones).
enum class IntlLine { WhenForced, BetweenZones };

// True for netmail whose from and to zones are both known and differ.
bool IsInterZone(const cMSG& msg);

// Brings INTL, FMPT, TOPT, MSGID, FLAGS and origin lines in line with the
// header, appends missing ones and puts tearline and origin first in vias.
void NormalizeKludges(cMSG& msg, IntlLine intl = IntlLine::WhenForced);

// NormalizeKludges with an INTL line between zones, then writes the text
// form with its terminating NUL: the text form (*.MSG files, packets) has
// no zone fields, so the zones of inter-zone netmail go into INTL.
// 1 on success, 0 on the first failed write.
int WriteText(cMSG& msg, std::FILE* stream);
// The same text form appended to out (with its NUL).
void AppendText(cMSG& msg, std::string& out);

// Replaces our last Via line (if any) with a fresh one at the end of vias.
void AddVia(cMSG& msg);
// Removes the last line of the list when it is a Via line this system wrote.
void DeleteOurVia(cMSG& msg, Kludges& list);

// Names of the control lines this module handles (with the SOH byte).
inline constexpr const char* kIntlName = "\x01INTL";
inline constexpr const char* kFmptName =
    "\x01"
    "FMPT";
inline constexpr const char* kToptName = "\x01TOPT";
inline constexpr const char* kMsgIdName = "\x01MSGID:";
inline constexpr const char* kFlagsName =
    "\x01"
    "FLAGS";
inline constexpr const char* kViaName = "\x01Via";
