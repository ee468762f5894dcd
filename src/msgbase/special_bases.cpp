#include "msgbase/special_bases.h"

std::unique_ptr<MsgBase> TempMailBase;
std::unique_ptr<MsgBase> BadBase;
