// Outside text (names, subjects, file names that other programs and other
// nodes choose) as data in the machine-readable and published views: a JSON
// string and HTML text. Bytes that are no valid UTF-8 become U+FFFD, so a
// message in an OEM code page or a broken name still gives a valid document.
#pragma once

#include <string>
#include <string_view>

// The text as a JSON string, quotes included: '"' and '\' escaped, every
// control character (below 0x20, and 0x7F) as \u00XX or its short form,
// U+2028 and U+2029 escaped too, invalid UTF-8 replaced.
std::string JsonString(std::string_view text);

// The text for HTML element content and quoted attribute values: & < > " '
// as character references, control characters other than tab and line feed
// and invalid UTF-8 replaced by U+FFFD.
std::string HtmlText(std::string_view text);

// The text for a terminal: control characters become "?", so that a file
// name cannot move the cursor or change colours.
std::string ScreenText(std::string_view text);
