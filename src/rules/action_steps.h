// Pieces shared by the action kinds (internal to the rules engine).
#pragma once

#include "message/cmsg.h"
#include "msgbase/msg_base.h"

struct Action;
class Outbound;

// NormalizeKludges, then our Via line when "SetViaAlways" is on.
void NormalizeAndVia(cMSG& message);
// "SetViaAlways": our Via line.
void ViaWhenAlways(cMSG& message);

// True (and logged) when the current message is no longer in its base: a
// Move, Delete or Route before took it out, and writing it would bring it
// back.
bool GoneFromBase(MsgBase& base);
// RewriteMsg of the current message, unless it is gone from its base (then
// nothing is written and the result is 1). A failed write logs error_text
// followed by the message's name and gives 0.
int WriteBack(MsgBase& base, cMSG& message, const char* error_text);

// The kinds of the message actions and of the file and attach actions.
int MoveOrCopy(Action& action, MsgBase& base, cMSG& message, bool move);
int DeleteMessage(MsgBase& base);
int RewriteMessage(Action& action, MsgBase& base, cMSG& message);
int NewMessage(Action& action, MsgBase& base, cMSG& message);
int IgnoreMessage(MsgBase& base);
int DisplayText(Action& action, cMSG& message);
int SplitMessage(Action& action, MsgBase& base, cMSG& message);
int AddNote(Action& action, MsgBase& base, cMSG& message);
int RecodeMessage(Action& action, MsgBase& base, cMSG& message);

int CreateFlagFile(Action& action);
int WriteTemplateFile(Action& action, cMSG& message, bool append);
int DeleteFile(Action& action);
int CallProgram(Action& action, cMSG& message, Outbound& outbound);
int DeleteAttachedFiles(Action& action, MsgBase& base, cMSG& message);
int ChangeAttachedPath(Action& action, MsgBase& base, cMSG& message);
int MoveAttachedFiles(Action& action, MsgBase& base, cMSG& message);
int CopyAttachedFiles(Action& action, MsgBase& base, cMSG& message);

int RouteAction(Action& action, MsgBase& base, cMSG& message, Outbound& outbound);
int PollAction(Action& action, cMSG& message, Outbound& outbound);
