/*
 * Measures a message's age against the rules clock and carries out the configured policy for a
 * message that cannot be read. MessageAgeDays counts whole days from the message date to RulesNow,
 * and MessageIsOld compares that count with a limit. HandleBadMessage sets its check point, counts
 * the message in Counts.bad, then skips, moves, deletes or ends the run by Cfg.BadMessageMode.
 */
#include "rules/bad_message.h"

#include <cstdlib>

#include "msgbase/msg_base.h"
#include "msgbase/special_bases.h"
#include "rules/rules_check_points.h"
#include "rules/rules_clock.h"
#include "run/check_point.h"
#include "run/log_stream.h"
#include "run/run_counts.h"
#include "run/settings.h"

namespace {
// Values of Cfg.BadMessageMode; any value outside these four takes the kExit branch through
// default.
enum BadMode { kSkip = 0, kExit = 1, kMove = 2, kDelete = 3 };
}

std::uint32_t MessageAgeDays(std::time_t date) {
  std::time_t now = RulesNow();
  // A zero date or a future date gives age 0, so such a message is never old.
  if (date == 0 || date > now) return 0;
  // Integer division drops the partial day: 86399 seconds gives 0, and 172800 gives 2.
  return static_cast<std::uint32_t>((now - date) / 86400);
}

bool MessageIsOld(std::time_t date, unsigned limit) {
  // Strictly greater: with limit 3, a message 3 days old is not old and one 4 days old is.
  return limit < MessageAgeDays(date);
}

void HandleBadMessage(MsgBase& base) {
  SetCheckPoint(kCpBadMessage);
  ++Counts.bad;
  switch (Cfg.BadMessageMode) {
    case kSkip:
      Log.Start(100) << "Skip bad message " << base.MsgName() << ProblemSuffix(base) << '\n';
      return;
    case kMove: {
      std::unique_ptr<RawMsg> raw = base.ReadRawMsg();
      // Without the raw bytes or a bad base there is nowhere to move the message, so it is skipped
      // and stays where it is.
      if (!raw || !BadBase) {
        Log.Start(100) << "Skip bad message " << base.MsgName() << ProblemSuffix(base) << '\n';
        return;
      }
      Log.Start(100) << "Move bad message " << base.MsgName() << " to " << BadBase->BaseName()
                     << '\n';
      // The original goes only once its bytes are safely in the bad base.
      if (BadBase->WriteRawMsg(*raw)) base.DeleteMsg();
      return;
    }
    case kDelete:
      Log.Start(100) << "Delete bad message " << base.MsgName() << ProblemSuffix(base) << '\n';
      base.DeleteMsg();
      return;
    case kExit:
    default:
      Log.Start(100) << "Message " << base.MsgName() << " is bad" << ProblemSuffix(base)
                     << ". Exit." << '\n';
      std::exit(255);
  }
}
