// The outbound settings of the configuration: the outbound directory, the
// directory of separate attach packets (APktDir) and the packet passwords
// per address. UseASO, AddToNullPkt and KillRoutedMessage are plain flags in
// Cfg (run/settings.h); the TempMail base is in msgbase/special_bases.h.
//
// Passwords are secrets: nothing here writes them to a log line or a dump.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ftn/ftn_addr.h"
#include "run/ind_bi_list.h"

inline constexpr std::size_t kPasswordLength = 8;

// One packet password: the address pattern it applies to and the password,
// upper-cased and zero-padded to 8 bytes (one more NUL ends the text).
struct tPasswd {
  FtnAddr Addr;
  char Password[kPasswordLength + 1] = {};
};

// Passwords in configuration order; the first match wins.
extern IndBiList<tPasswd> PasswordList;

// "Outbound:" as stored (with a trailing separator); empty when not given.
const std::string& OutboundDirectory();
bool HasOutbound();
// Keeps the directory with a trailing separator added when missing.
void SetOutboundDirectory(std::string_view text);

// "APktDir:" as written; empty when not given.
const std::string& APktDirectory();
bool HasAPktDir();
void SetAPktDirectory(std::string_view text);

// Appends a password entry: the text (at most 8 characters; longer text is
// cut) is upper-cased as OEM text and zero-padded.
void AddPassword(const FtnAddr& addr, std::string_view password);

// The password of the first entry whose address matches addr (FtnAddr::Match),
// or none.
std::optional<std::string> PasswordFor(const FtnAddr& addr);

// The directory of the route journals ("velkor.PID.route", kept with the
// other state files); empty: routing keeps no journal (read-only runs, tests).
const std::string& RouteJournalDirectory();
void SetRouteJournalDirectory(std::string_view dir);

// Empties the password list (shutdown).
void ClearPasswords();

// Forgets every outbound setting and password (tests).
void ResetOutboundSettings();
