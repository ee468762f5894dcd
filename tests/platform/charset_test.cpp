#include "platform/charset.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

class CharsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("VELKOR_OEM_CHARSET");
    setenv("VELKOR_FS_CHARSET", "UTF-8", 1);
    ASSERT_TRUE(platform::InitCharsets(nullptr));
  }
  void TearDown() override {
    unsetenv("VELKOR_OEM_CHARSET");
    unsetenv("VELKOR_FS_CHARSET");
    platform::InitCharsets(nullptr);
  }
};

TEST_F(CharsetTest, Cp866ToUtf8AndBack) {
  // CP866 0x8F 0xE0 0xA8 0xA2 0xA5 0xE2 = "Привет"
  const std::string oem = "\x8F\xE0\xA8\xA2\xA5\xE2.txt";
  const std::string utf8 = "Привет.txt";
  EXPECT_EQ(platform::OemToFs(oem), utf8);
  EXPECT_EQ(platform::FsToOem(utf8), oem);
  EXPECT_EQ(platform::OemCharsetName(), "CP866");
}

TEST_F(CharsetTest, UnconvertibleBytesAreKept) {
  // 0xFF alone is not valid UTF-8: going to OEM it is kept as it is.
  const std::string bad =
      "a\xFF"
      "b";
  EXPECT_EQ(platform::FsToOem(bad), bad);
}

TEST_F(CharsetTest, UpperCaseTableCoversCyrillic) {
  struct Case {
    unsigned char lower, upper;
  } cases[] = {
      {'a', 'A'},   {'z', 'Z'}, {'1', '1'}, {0xA0, 0x80},  // small a -> capital A (Cyrillic)
      {0xAF, 0x8F},                                        // small pe -> capital PE
      {0xE0, 0x90},                                        // small er -> capital ER
      {0xEF, 0x9F},                                        // small ya -> capital YA
      {0xF1, 0xF0},                                        // small io -> capital IO
      {0x80, 0x80},                                        // capitals stay
      {0xB0, 0xB0},                                        // box drawing stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::UpperOemChar(c.lower), c.upper) << "byte " << int(c.lower);
  }
  std::string text = "\xA0\xA1z";
  platform::UpperOemInPlace(text);
  EXPECT_EQ(text, "\x80\x81Z");
}

TEST_F(CharsetTest, OtherOemCharsetFromEnvironment) {
  setenv("VELKOR_OEM_CHARSET", "KOI8-R", 1);
  ASSERT_TRUE(platform::InitCharsets(nullptr));
  // KOI8-R 0xC1 = small a, 0xE1 = capital A.
  EXPECT_EQ(platform::UpperOemChar(0xC1), 0xE1);
  EXPECT_EQ(platform::OemToFs("\xC1"), "а");
}

TEST_F(CharsetTest, UnknownCharsetIsAnError) {
  setenv("VELKOR_OEM_CHARSET", "NO-SUCH-CHARSET", 1);
  std::string error;
  EXPECT_FALSE(platform::InitCharsets(&error));
  EXPECT_NE(error.find("NO-SUCH-CHARSET"), std::string::npos);
}

}  // namespace

namespace {

TEST(Utf8Validity, WellFormedSequencesOnly) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"ASCII", "Mask: * * * * * *\n", true},
      {"two-byte letters", "Привет", true},
      {"three-byte sign", "\xE2\x82\xAC", true},
      {"four-byte sign", "\xF0\x9F\x98\x80", true},
      {"CP866 letters", "\x8F\xE0\xA8\xA2\xA5\xE2", false},
      {"lone continuation byte", "a\x80", false},
      {"cut at the end", "\xD0", false},
      {"cut three-byte form", "\xE2\x82", false},
      {"overlong two-byte form", "\xC0\xAF", false},
      {"overlong three-byte form", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lead byte 0xF5", "\xF5\x80\x80\x80", false},
      {"continuation missing in the middle", "\xE2\x28\xA1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::IsValidUtf8(c.text), c.valid) << c.name;
  }
}

TEST_F(CharsetTest, SysopTextBecomesOemOnlyFromUtf8Files) {
  const std::string utf8 = "Привет, @FromName";
  const std::string oem = "\x8F\xE0\xA8\xA2\xA5\xE2, @FromName";
  EXPECT_EQ(platform::SysopTextToOem(utf8, true), oem);
  // A file that is not UTF-8 holds OEM bytes already.
  EXPECT_EQ(platform::SysopTextToOem(oem, false), oem);
  // A character the OEM set lacks keeps its bytes.
  EXPECT_EQ(platform::SysopTextToOem("caf\xC3\xA9", true), "caf\xC3\xA9");
}

}  // namespace
