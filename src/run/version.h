#pragma once

// The product version text. Other nodes and DeleteOurVia recognise our Via
// lines by it, so it never changes spelling.
inline constexpr const char* kVelkorVersion = "3.01/W32";
inline constexpr const char* kVelkorName = "Velkor";
