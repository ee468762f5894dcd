// The start-up check of the outbound settings.
#pragma once

// Only when the outbound is to be unpacked ("-u"): the Outbound directory
// and the TempMail base must be set; each missing one is logged (level 100)
// and fails the check. Without unpack always true.
bool CheckOutboundSettings(bool unpack);
