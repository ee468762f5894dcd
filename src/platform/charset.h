// The two character sets of the system: the OEM set of message texts
// (CP866 unless VELKOR_OEM_CHARSET names another) and the file-system set
// (the locale's codeset, UTF-8 when it names none, or VELKOR_FS_CHARSET).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Reads the environment, opens the converters and builds the OEM upper-case
// table. Returns false with a readable reason when a named charset is
// unknown. Safe to call more than once; later calls rebuild the state.
bool InitCharsets(std::string* error);

// Charset names in use (after InitCharsets; defaults before it).
const std::string& OemCharsetName();
const std::string& FsCharsetName();

// OEM text to the file-system charset and back. A byte that does not
// convert is kept as it is, so a conversion never loses a name.
std::string OemToFs(std::string_view oem);
std::string FsToOem(std::string_view fs);

// Whether the bytes are well-formed UTF-8: no overlong form, no surrogate,
// nothing past U+10FFFF. Plain ASCII is.
bool IsValidUtf8(std::string_view text);

// Text of a file the sysop wrote (configuration, template) as the OEM text
// of messages: a file that is valid UTF-8 was written in a UTF-8 editor and
// is converted; any other file holds OEM bytes already and is kept as it is.
// file_is_utf8 is IsValidUtf8 of the whole file, not just of this piece.
std::string SysopTextToOem(std::string_view text, bool file_is_utf8);

// Upper case of one OEM byte, by table.
unsigned char UpperOemChar(unsigned char c);

// Upper-cases OEM text in place.
void UpperOemInPlace(std::string& text);
void UpperOemInPlace(char* text);

}  // namespace platform
