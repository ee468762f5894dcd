#include "outbound/outbound_check.h"

#include "msgbase/special_bases.h"
#include "outbound/outbound_settings.h"
#include "run/log_stream.h"

bool CheckOutboundSettings(bool unpack) {
  if (!unpack) return true;
  if (!HasOutbound()) {
    Log.Start(100) << "Outbound directory not specified.\n";
    return false;
  }
  if (!TempMailBase) {
    Log.Start(100) << "TempMail base not specified.\n";
    return false;
  }
  return true;
}
