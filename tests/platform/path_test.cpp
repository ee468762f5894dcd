#include "platform/path.h"

#include <gtest/gtest.h>

namespace {

TEST(PathTest, BothSeparatorsSplitPaths) {
  EXPECT_EQ(platform::LastSeparator("C:\\IN\\A.ZIP"), 5u);
  EXPECT_EQ(platform::LastSeparator("/var/spool/a.zip"), 10u);
  EXPECT_EQ(platform::LastSeparator("dir/sub\\name"), 7u);
  EXPECT_EQ(platform::LastSeparator("name"), std::string::npos);
  EXPECT_TRUE(platform::HasSeparator("a\\b"));
  EXPECT_FALSE(platform::HasSeparator("C:NAME"));
}

TEST(PathTest, TrailingSeparators) {
  EXPECT_EQ(platform::WithTrailingSeparator("/out"), "/out/");
  EXPECT_EQ(platform::WithTrailingSeparator("/out/"), "/out/");
  EXPECT_EQ(platform::WithTrailingSeparator("C:\\OUT\\"), "C:\\OUT\\");
  EXPECT_EQ(platform::WithoutTrailingSeparator("/out/"), "/out");
  EXPECT_EQ(platform::WithoutTrailingSeparator("/out"), "/out");
  EXPECT_EQ(platform::WithoutTrailingSeparator("C:\\FIDO\\"), "C:\\FIDO");
  EXPECT_EQ(platform::WithoutTrailingSeparator("/"), "/");
  EXPECT_EQ(platform::WithoutTrailingSeparator("\\"), "\\");
  EXPECT_EQ(platform::JoinPath("dir", "f"), "dir/f");
  EXPECT_EQ(platform::JoinPath("dir/", "f"), "dir/f");
  EXPECT_EQ(platform::JoinPath("", "f"), "f");
}

}  // namespace
