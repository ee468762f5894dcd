// The message bases of a check or a dry run. Every base the rules can reach
// (the blocks' bases, the targets of Move, Copy and NewMsg, TempMail and
// the bad-mail base) is wrapped once after start-up: reading goes through
// unchanged, and each operation that would change the base is traced
// ("would delete ...") and reported as done instead.
#pragma once

#include <memory>

#include "msgbase/msg_base.h"

std::unique_ptr<MsgBase> MakeReadOnlyBase(std::unique_ptr<MsgBase> base);

// Wraps every base of the configuration; called once, after Init.
void UseReadOnlyBases();
