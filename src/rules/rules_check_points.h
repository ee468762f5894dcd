// Progress markers of the rules engine (6xx), printed in the crash report.
#pragma once

// Values handed to SetCheckPoint as each stage of the rules engine begins, so the last stage
// reached can be reported; each value is distinct.
inline constexpr int kCpScanBase = 601;
inline constexpr int kCpScanBaseRead = 602;
inline constexpr int kCpApplyDoLists = 603;
inline constexpr int kCpDoWithRoute = 604;
inline constexpr int kCpEvalMasks = 605;
inline constexpr int kCpExecuteAction = 606;
inline constexpr int kCpBuildHeader = 607;
inline constexpr int kCpSplit = 608;
inline constexpr int kCpFileAction = 609;
inline constexpr int kCpAttachAction = 610;
inline constexpr int kCpIsScheduled = 611;
inline constexpr int kCpBadMessage = 612;
inline constexpr int kCpReadCharMap = 613;
// Set just before a base is renumbered, after its walk has ended.
inline constexpr int kCpScanBaseRenumber = 614;
