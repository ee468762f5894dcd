// Progress markers of the composition code (7xx), printed in the crash
// report.
#pragma once

inline constexpr int kCpTemplateExpand = 701;
inline constexpr int kCpTemplateExpandLine = 702;
inline constexpr int kCpTemplateSave = 703;
inline constexpr int kCpExpandText = 704;
inline constexpr int kCpAttachSize = 711;
inline constexpr int kCpAttachesExist = 712;
inline constexpr int kCpDeleteAttaches = 713;
inline constexpr int kCpChangeAttachPath = 714;
inline constexpr int kCpMoveAttaches = 715;
inline constexpr int kCpCopyAttaches = 716;
