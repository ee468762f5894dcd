// The two bases that the configuration binds for writing outside any rule:
// the TempMail base ("TempMail:"), which receives the mail unpacked from the
// outbound, and the bad-mail base of "BadMessages: Move". Both live until the
// end of the run.
#pragma once

#include <memory>

#include "msgbase/msg_base.h"

extern std::unique_ptr<MsgBase> TempMailBase;
extern std::unique_ptr<MsgBase> BadBase;
