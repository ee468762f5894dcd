/*
 * Writes one traffic log entry per routed message, either by expanding the configured template
 * against the message or by appending the fixed text FixedTrafficEntry builds. TrafficLogEntry
 * chooses between the two by the settings, and CheckTrafficLogFiles tests the same two files
 * before a run without writing to them. Failures while writing raise the run's error count and
 * most also log a line at level 100, but none is passed back to the caller.
 */
#include "outbound/traffic_log.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "compose/template.h"
#include "ftn/fts_date.h"
#include "message/cmsg.h"
#include "platform/file_system.h"
#include "platform/text_file.h"
#include "run/log_stream.h"
#include "run/run_counts.h"
#include "run/run_mode.h"
#include "run/settings.h"

namespace {

void TemplateEntry(const cMSG& message, const std::string& log_name,
                   const std::string& template_name) {
  Template entry;
  // SetFile gives 0 when the template cannot be opened; nothing is written then.
  if (entry.SetFile(template_name) == 0) {
    ++Counts.errors;
    Log.Start(100) << "Unable to open trafficlog template file '" << template_name << "'.\n";
    return;
  }
  // The binding lives to the end of the function, so the message stays bound while Expand fills
  // the template and SaveTo appends it; a failure of either counts an error without a log line of
  // its own.
  TemplateBinding bound(entry, message);
  if (entry.Expand() != 1 || entry.SaveTo(log_name, 0) != 1) ++Counts.errors;
}

}  // namespace

std::string FixedTrafficEntry(const cMSG& message, const FtnAddr& via, std::time_t packed) {
  char stamp[64];
  std::tm local{};
  localtime_r(&packed, &local);
  std::strftime(stamp, sizeof stamp, "%d ", &local);
  std::string text = "-------------------- Packed on ";
  text += stamp;
  // The month comes from MonthNames, not from strftime, so it does not follow the locale: tm_mon 2
  // gives MonthNames[2] between the day and the year.
  text += MonthNames[local.tm_mon];
  std::strftime(stamp, sizeof stamp, " %Y %H:%M:%S", &local);
  text += stamp;
  text += " --------------------\n";
  text += "From : " + message.FromName() + ", " + message.fromAddr.Text() + "\n";
  text += "To   : " + message.ToName() + ", " + message.toAddr.Text() + "\n";
  text += "Subj : " + message.Subject() + "\n";
  text += "Date : " + FtsDateText(message.date) + "\n";
  text += "Size : " + std::to_string(message.ByteCount()) + "\n";
  text += "Via  : " + via.Text() + "\n";
  text += std::string(72, '-') + "\n";
  return text;
}

bool CheckTrafficLogFiles() {
  if (!Cfg.TrafficLog) return true;
  bool good = true;
  // Both files are checked even when the first fails, so one check reports every problem at once.
  if (const int error = platform::WriteAccessError(*Cfg.TrafficLog); error != 0) {
    Log.Start(100) << "Unable to open file '" << *Cfg.TrafficLog << "'"
                   << platform::FailureReason(*Cfg.TrafficLog, error) << '\n';
    good = false;
  }
  if (Cfg.TrafficLogTemplate) {
    const std::string& name = *Cfg.TrafficLogTemplate;
    bool not_regular = false;
    platform::FilePtr file = platform::OpenRegularFile(name, "r", &not_regular);
    // errno is taken at once, before the logging below can change it.
    const int error = errno;
    if (!file) {
      Log.Start(100) << "Unable to open trafficlog template file '" << name << "'"
                     << (not_regular ? ": not a regular file" : platform::FailureReason(name, error))
                     << ".\n";
      good = false;
    }
  }
  return good;
}

void TrafficLogEntry(const cMSG& message, const FtnAddr& via) {
  if (!Cfg.TrafficLog) return;
  const std::string& log_name = *Cfg.TrafficLog;
  if (Cfg.TrafficLogTemplate) {
    TemplateEntry(message, log_name, *Cfg.TrafficLogTemplate);
    return;
  }
  // A run that only reports what it would change writes nothing here.
  if (WouldChange("append to " + log_name)) return;
  platform::FilePtr f = platform::OpenFile(log_name, "a");
  if (!f) {
    const int error = errno;
    ++Counts.errors;
    Log.Start(100) << "Unable to open file '" << log_name << "'"
                   << platform::FailureReason(log_name, error) << '\n';
    return;
  }
  // The entry is stamped with the time of writing, not with any time the message carries.
  const std::string entry = FixedTrafficEntry(message, via, std::time(nullptr));
  const int error = platform::WriteAndClose(std::move(f), entry);
  if (error != 0) {
    ++Counts.errors;
    Log.Start(100) << "Unable to write to file '" << log_name << "'"
                   << platform::FailureReason(log_name, error) << '\n';
  }
}
