// Progress markers of the message bases (range 5xx), shown in the crash
// report only.
#pragma once

inline constexpr int kCpMsgRewind = 501;
inline constexpr int kCpMsgRead = 502;
inline constexpr int kCpMsgReadText = 503;
inline constexpr int kCpMsgWrite = 504;
inline constexpr int kCpMsgDelete = 505;
inline constexpr int kCpMsgRenumber = 506;
inline constexpr int kCpMsgRaw = 507;
