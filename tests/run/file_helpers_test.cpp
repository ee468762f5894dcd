/*
 * Tests the run helpers one function each. Path splitting into directory and name, wildcard
 * matching and its three results, case-insensitive file name matching and digit checks are table
 * or literal driven. File creation and moving run inside a TempDir that gives each test its own
 * directory. The remaining tests cover UTC offset arithmetic and the owning list IndBiList.
 */
#include "run/file_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "run/ind_bi_list.h"
#include "run/wild_match.h"
#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

// The directory part runs up to and including the last '/', '\' or drive colon, and the name is
// what follows. Both separators count in one path: "a/b\c" splits after the backslash. Each part
// reports false when it is empty.
TEST(PathPartsTest, DirAndNameParts) {
  struct Case {
    const char* path;
    bool has_dir;
    const char* dir;
    bool has_name;
    const char* name;
  } cases[] = {
      {"C:NODELIST.123", true, "C:", true, "NODELIST.123"},
      {"C:\\FIDO\\NODELIST.123", true, "C:\\FIDO\\", true, "NODELIST.123"},
      {"/fido/nodelist.123", true, "/fido/", true, "nodelist.123"},
      {"/fido/", true, "/fido/", false, ""},
      {"NODELIST", false, "", true, "NODELIST"},
      {"", false, "", false, ""},
      {"a/b\\c", true, "a/b\\", true, "c"},
  };
  for (const auto& c : cases) {
    std::string dir, name;
    EXPECT_EQ(DirPart(c.path, &dir), c.has_dir) << c.path;
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(NamePart(c.path, &name), c.has_name) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

// NoMatch means a character differed or the text outlasted the pattern. TextEnded means the text
// ran out while the pattern still wanted characters: "ab" against "abc", or "*d" finding no 'd'.
// Bracket sets take ranges and '!' negation. A ']' right after '[' or a '-' before ']' is literal,
// and an unclosed set still matches.
TEST(WildMatchTest, Table) {
  struct Case {
    const char* text;
    const char* pattern;
    WildResult result;
  } cases[] = {
      {"abc", "abc", WildResult::Match},
      {"abc", "abd", WildResult::NoMatch},
      {"abc", "a?c", WildResult::Match},
      {"a1c", "a#c", WildResult::Match},
      {"abc", "a#c", WildResult::NoMatch},
      {"a c", "a$c", WildResult::NoMatch},
      {"a\xE0"
       "c",
       "a$c", WildResult::Match},
      {"a*c", "a\\*c", WildResult::Match},
      {"abc", "a\\*c", WildResult::NoMatch},
      {"abc", "a[a-c]c", WildResult::Match},
      {"adc", "a[a-c]c", WildResult::NoMatch},
      {"adc", "a[!a-c]c", WildResult::Match},
      {"a]c", "a[]]c", WildResult::Match},
      {"a-c", "a[x-]c", WildResult::Match},
      {"abc", "*", WildResult::Match},
      {"", "*", WildResult::Match},
      {"abc", "a*", WildResult::Match},
      {"abc", "*c", WildResult::Match},
      {"abc", "*d", WildResult::TextEnded},
      {"ab", "abc", WildResult::TextEnded},
      {"abc", "ab", WildResult::NoMatch},
      {"", "", WildResult::Match},
      {"", "a", WildResult::TextEnded},
      {"abcbc", "a*bc", WildResult::Match},
      {"abc", "a**c", WildResult::Match},
      {"abc", "a\\", WildResult::NoMatch},
      {"b", "[abc", WildResult::Match},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildMatch(c.text, c.pattern), c.result) << c.text << " ~ " << c.pattern;
  }
}

// ASCII letters match regardless of case, so the lower-case name matches the upper-case pattern
// and the brackets for each letter are only needed for the extension's sake.
TEST(FileNameMatchTest, IgnoresAsciiCase) {
  EXPECT_TRUE(FileNameMatch("nodelist.123", "NODELIST.[0-9]*"));
  EXPECT_TRUE(FileNameMatch("00010002.PKT", "*.[Pp][Kk][Tt]"));
  EXPECT_TRUE(FileNameMatch("00010002.cut", "*.?[Uu][Tt]"));
  EXPECT_FALSE(FileNameMatch("00010002.flo", "*.?[Uu][Tt]"));
  EXPECT_TRUE(FileNameMatch("anything at all", "*"));
}

// The empty string passes both checks.
TEST(DigitsTest, AllDigitsAndHex) {
  EXPECT_TRUE(AllDigits("0123"));
  EXPECT_TRUE(AllDigits(""));
  EXPECT_FALSE(AllDigits("12a"));
  EXPECT_TRUE(AllHexDigits("00aFf9"));
  EXPECT_TRUE(AllHexDigits(""));
  EXPECT_FALSE(AllHexDigits("0g"));
}

// Every missing directory on the path is created before the file is opened. DirExists is false for
// a regular file and for a missing path.
TEST(FileHelpersTest, CreateWithDirsMakesMissingDirectories) {
  TempDir dir;
  std::FILE* f = CreateWithDirs(dir / "a/b/c/file.txt", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  std::fclose(f);
  EXPECT_EQ(ReadFile(dir / "a/b/c/file.txt"), "x");
  EXPECT_TRUE(DirExists(dir / "a/b/"));
  EXPECT_FALSE(DirExists(dir / "a/b/c/file.txt"));
  EXPECT_FALSE(DirExists(dir / "none"));
}

TEST(FileHelpersTest, MoveByCopyKeepsCopyAndRemovesSource) {
  TempDir dir;
  WriteFile(dir / "src", "data");
  EXPECT_TRUE(MoveFileByCopy(dir / "dst", dir / "src"));
  EXPECT_EQ(ReadFile(dir / "dst"), "data");
  EXPECT_FALSE(Exists(dir / "src"));
  // The source is gone after the first move, so a second move fails and returns false.
  EXPECT_FALSE(MoveFileByCopy(dir / "dst2", dir / "src"));
}

TEST(UtcOffsetTest, WrapsAcrossMidnight) {
  EXPECT_EQ(UtcOffsetFrom(2, 30, 23, 30), 3);
  EXPECT_EQ(UtcOffsetFrom(23, 30, 2, 30), -3);
  EXPECT_EQ(UtcOffsetFrom(12, 0, 12, 0), 0);
  EXPECT_EQ(UtcOffsetFrom(17, 30, 12, 0), 5);  // half hours are lost
  EXPECT_EQ(UtcOffsetFrom(0, 0, 12, 0), -12);
}

// The list takes ownership through unique_ptr, walks items in append order and destroys each owned
// item once when it goes out of scope.
TEST(IndBiListTest, OwnsAndWalksInOrder) {
  static int destroyed = 0;
  struct Item {
    int v;
    ~Item() { ++destroyed; }
  };
  destroyed = 0;
  {
    IndBiList<Item> list;
    EXPECT_TRUE(list.Empty());
    for (int i = 1; i <= 3; ++i) list.Append(std::make_unique<Item>(Item{i}));
    // Each make_unique moved from an Item temporary whose destructor also counted, so the count
    // restarts to measure only the list's own destructions.
    destroyed = 0;  // the temporaries above
    std::vector<int> seen;
    for (auto& item : list) seen.push_back(item.v);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.First()->v, 1);
    EXPECT_EQ(list.Last()->v, 3);
    EXPECT_EQ(list.Size(), 3u);
  }
  EXPECT_EQ(destroyed, 3);
}

}  // namespace
