// The character maps of the "Recode" action.
#pragma once

#include <array>
#include <string>

// A 256-byte character map: entry i is the byte that replaces byte i.
using RecodeMap = std::array<unsigned char, 256>;

// Reads a character map file: lines "from to" of C numbers (decimal, 0x
// hexadecimal, 0 octal), split at blanks, tabs and "#". False with the
// configuration error text in *error; *table is changed only on success.
bool ReadCharMap(const std::string& file, RecodeMap* table, std::string* error);
