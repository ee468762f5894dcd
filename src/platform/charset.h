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

// Upper case of one OEM byte, by table.
unsigned char UpperOemChar(unsigned char c);

// Upper-cases OEM text in place.
void UpperOemInPlace(std::string& text);
void UpperOemInPlace(char* text);

}  // namespace platform
