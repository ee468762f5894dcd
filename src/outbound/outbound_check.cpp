/*
 * Checks the settings in a fixed order and returns at the first failure, so a start with several
 * missing settings logs only the first of them.
 */
#include "outbound/outbound_check.h"

#include "msgbase/special_bases.h"
#include "outbound/outbound_settings.h"
#include "platform/file_system.h"
#include "run/log_stream.h"
#include "run/run_mode.h"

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
  // The directory's existence is tested only in the check run mode; in any other mode a missing
  // outbound directory passes here.
  if (CurrentRunMode() == RunMode::Check && !platform::IsDirectory(OutboundDirectory())) {
    Log.Start(100) << "Outbound directory '" << OutboundDirectory()
                   << "' does not exist: a run would create it, where the mailer may never look."
                   << '\n'
                   << "Create it where the mailer takes its mail, or correct \"Outbound:\"."
                   << '\n';
    return false;
  }
  return true;
}
