// The start-up check of the outbound settings.
#pragma once

// When the outbound is to be unpacked ("-u") or written (a Route or Poll
// action): the Outbound directory must be set, and for the unpack the
// TempMail base too; each missing one is logged (level 100) and fails the
// check. Otherwise always true. A check ("-n") also fails when the Outbound
// directory does not exist: a run would create it, perhaps where no mailer
// looks.
bool CheckOutboundSettings(bool unpack, bool routes);
