// Global settings of the configuration that several subsystems read. Each is
// named after its configuration keyword and filled at most once by its
// statement; the defaults are the values a run has without the statement.
// Settings with logic of their own live with their subsystem: own addresses
// (ftn), nodelists (nodelist), outbound directories and passwords
// (outbound), the bad-mail and TempMail bases (rules).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct Settings {
  // Flag statements.
  bool UseOwnZone = false;
  bool ForceINTL = false;
  bool UseNewVia = false;
  bool SetViaAlways = false;
  bool LogIgnore = true;  // cleared by "NoLogIgnore"
  bool SkipHiddenFiles = false;
  bool CreateMissingBase = false;
  bool SoftCheckInNodelists = false;
  bool AddToNullPkt = false;
  bool UseASO = false;
  // "SyncOutbound": a routed message is deleted only once what it was
  // written into (packets, flow files, the route journal) is on the disk;
  // the outbound is synced once per batch of messages.
  bool SyncOutbound = false;

  // "LogLevel:"; -1 until the statement sets it (dumps test for >= 5).
  int LogLevel = -1;
  std::optional<std::string> LogFile;
  std::optional<std::string> TimeStampFile;
  std::optional<std::string> TrafficLog;
  std::optional<std::string> TrafficLogTemplate;
  std::optional<std::string> SysopName;
  std::optional<std::string> Origin;
  std::optional<std::string> Tearline;
  // "UTC:" offset in hours; 99 = unset (the system is asked).
  int UTC = 99;

  // "KillRoutedMessage:" 0 Never, 1 Always, 2 Flag.
  int KillRoutedMessage = 1;
  // "BadMessages:" 0 Skip, 1 Exit, 2 Move, 3 Delete.
  int BadMessageMode = 1;
  bool BadMessagesGiven = false;

  // Settings that a ScanDir block may override; 0 / empty = not given.
  unsigned MaxAge = 0;
  unsigned MaxAttachSize = 0;
  std::optional<std::string> LoopStr;
  std::optional<std::string> FileInbound;

  // "StateDir:": the directory of the state files Velkor names itself (the
  // MSGID serial file, the default nodelist index); none: the working
  // directory.
  std::optional<std::string> StateDir;
  // "Semaphore:" wait seconds and file name.
  std::optional<std::string> SemaphoreFile;
  unsigned SemaphoreWait = 0;

  // "MaxOutboundAge:" hours: mail or a busy flag older than this in the
  // outbound makes the status view ("-s") report the outbound as stuck.
  unsigned MaxOutboundAge = 24;
  bool MaxOutboundAgeGiven = false;
};

extern Settings Cfg;

// Resets every setting to its default (tests).
void ResetSettings();
