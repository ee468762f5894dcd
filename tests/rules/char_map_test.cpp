/*
 * Checks ReadCharMap, which reads lines of two numbers, a byte and its replacement, into a
 * RecodeMap and reports errors with the file and the line number.
 */
#include "rules/char_map.h"

#include <gtest/gtest.h>

#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

TEST(CharMapTest, Reading) {
  TempDir tmp;
  RecodeMap table{};
  std::string error;
  struct Case {
    std::string text;
    bool ok;
    std::string error;
  } cases[] = {
      {"0x80 0x41\n", true, ""},
      {"1 2\n300 65\n", false, tmp / "map" + ": Error in line 2."},
      {"-1 65\n", false, tmp / "map" + ": Error in line 1."},
      {"\n\n# only a comment\n5\n", true, ""},
  };
  for (const auto& c : cases) {
    WriteFile(tmp / "map", c.text);
    error.clear();
    EXPECT_EQ(ReadCharMap(tmp / "map", &table, &error), c.ok) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  WriteFile(tmp / "map", "0x80 0x41\r\n0x81 0x142\r\n");
  ASSERT_TRUE(ReadCharMap(tmp / "map", &table, &error));
  EXPECT_EQ(table[0x80], 0x41);
  // 0x142 is stored as its low 8 bits, 0x42, and 0x82, which no line sets, maps to itself.
  EXPECT_EQ(table[0x81], 0x42);  // the low 8 bits
  EXPECT_EQ(table[0x82], 0x82);

  std::string big;
  // 257 lines, with the byte cycling through 1 to 255, go past the table's limit.
  for (int i = 0; i < 257; ++i) big += std::to_string(1 + i % 255) + " 65\n";
  WriteFile(tmp / "map", big);
  EXPECT_FALSE(ReadCharMap(tmp / "map", &table, &error));
  EXPECT_EQ(error, "Char map table \"" + tmp / "map" + "\" is big");

  // A missing file gives an error message that does not name the path.
  EXPECT_FALSE(ReadCharMap(tmp / "none", &table, &error));
  EXPECT_EQ(error, "Unable to open file");
}

}  // namespace
