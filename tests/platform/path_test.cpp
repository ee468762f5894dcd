#include "platform/path.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(PathTest, BothSeparatorsSplitPaths) {
  EXPECT_EQ(platform::LastSeparator("C:\\IN\\A.ZIP"), 5u);
  EXPECT_EQ(platform::LastSeparator("/var/spool/a.zip"), 10u);
  EXPECT_EQ(platform::LastSeparator("dir/sub\\name"), 7u);
  EXPECT_EQ(platform::LastSeparator("name"), std::string::npos);
  EXPECT_TRUE(platform::HasSeparator("a\\b"));
  // A drive colon is not a separator.
  EXPECT_FALSE(platform::HasSeparator("C:NAME"));
}

TEST(PathTest, TrailingSeparators) {
  EXPECT_EQ(platform::WithTrailingSeparator("/out"), "/out/");
  EXPECT_EQ(platform::WithTrailingSeparator("/out/"), "/out/");
  EXPECT_EQ(platform::WithTrailingSeparator("C:\\OUT\\"), "C:\\OUT\\");
  EXPECT_EQ(platform::WithoutTrailingSeparator("/out/"), "/out");
  EXPECT_EQ(platform::WithoutTrailingSeparator("/out"), "/out");
  EXPECT_EQ(platform::WithoutTrailingSeparator("C:\\FIDO\\"), "C:\\FIDO");
  // A root made of a single separator keeps that separator.
  EXPECT_EQ(platform::WithoutTrailingSeparator("/"), "/");
  EXPECT_EQ(platform::WithoutTrailingSeparator("\\"), "\\");
  EXPECT_EQ(platform::JoinPath("dir", "f"), "dir/f");
  EXPECT_EQ(platform::JoinPath("dir/", "f"), "dir/f");
  // An empty directory gives the bare name with no leading separator.
  EXPECT_EQ(platform::JoinPath("", "f"), "f");
}

TEST(PathTest, AbsolutePathsAreRootedAtTheCurrentDirectory) {
  // Relative cases, with or without ./, expect the current directory, a slash and the rest, with
  // any ./ dropped.
  const std::string cwd = std::filesystem::current_path().string();
  const struct {
    const char* path;
    std::string absolute;
  } cases[] = {
      {"/var/spool/a.zip", "/var/spool/a.zip"},
      {"files/a.zip", cwd + "/files/a.zip"},
      {"./files/a.zip", cwd + "/files/a.zip"},
      {"a.zip", cwd + "/a.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::AbsolutePath(c.path), c.absolute) << c.path;
}

}  // namespace
