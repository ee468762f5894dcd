#include "outbound/outbound_check.h"

#include "msgbase/special_bases.h"
#include "outbound/outbound_settings.h"
#include "run/log_stream.h"

bool CheckOutboundSettings(bool unpack, bool routes) {
  if (!unpack && !routes) return true;
  // Without it a Route would write its packet into the root directory.
  if (!HasOutbound()) {
    Log.Start(100) << "Outbound directory not specified.\n";
    return false;
  }
  if (unpack && !TempMailBase) {
    Log.Start(100) << "TempMail base not specified.\n";
    return false;
  }
  return true;
}
