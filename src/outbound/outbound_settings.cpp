/*
 * Keeps the outbound settings in file-scope globals next to presence flags, so a setting given as
 * empty and one never given stay apart, and registers ResetOutboundSettings with the outbound run
 * layer so all of them, the passwords included, can be forgotten at once.
 */
#include "outbound/outbound_settings.h"

#include <cstring>
#include <memory>

#include "platform/path.h"
#include "run/file_helpers.h"
#include "run/run_state.h"

IndBiList<tPasswd> PasswordList;

namespace {
std::string g_outbound;
std::string g_apkt_dir;
bool g_has_outbound = false;
bool g_has_apkt_dir = false;
}  // namespace

const std::string& OutboundDirectory() {
  return g_outbound;
}
bool HasOutbound() {
  return g_has_outbound;
}
void SetOutboundDirectory(std::string_view text) {
  g_outbound = platform::WithTrailingSeparator(text);
  g_has_outbound = true;
}

const std::string& APktDirectory() {
  return g_apkt_dir;
}
bool HasAPktDir() {
  return g_has_apkt_dir;
}
void SetAPktDirectory(std::string_view text) {
  g_apkt_dir = std::string(text);
  g_has_apkt_dir = true;
}

void AddPassword(const FtnAddr& addr, std::string_view password) {
  auto entry = std::make_unique<tPasswd>();
  entry->Addr = addr;
  // substr cuts the text to 8 bytes, so the copy below stays inside the array; the rest of it
  // stays zero from the value-initialised entry, which leaves a NUL at index 8.
  std::string upper(password.substr(0, kPasswordLength));
  UpperOem(upper);
  std::memcpy(entry->Password, upper.data(), upper.size());
  PasswordList.Append(std::move(entry));
}

std::optional<std::string> PasswordFor(const FtnAddr& addr) {
  for (const tPasswd& entry : PasswordList) {
    // The std::string stops at the first NUL, so the zero padding is not part of the result.
    if (FtnAddr::Match(entry.Addr, addr)) return std::string(entry.Password);
  }
  return std::nullopt;
}

void ClearPasswords() {
  PasswordList.Clear();
}

namespace {
std::string g_journal_dir;
}  // namespace

const std::string& RouteJournalDirectory() {
  return g_journal_dir;
}

void SetRouteJournalDirectory(std::string_view dir) {
  g_journal_dir = dir;
}

void ResetOutboundSettings() {
  g_journal_dir.clear();
  g_outbound.clear();
  g_apkt_dir.clear();
  g_has_outbound = false;
  g_has_apkt_dir = false;
  ClearPasswords();
}

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Outbound, ResetOutboundSettings);
}  // namespace
