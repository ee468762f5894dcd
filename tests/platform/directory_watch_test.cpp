/*
 * Checks DirectoryWatch, which reports the names that enter one directory after Start. Files
 * created or moved in, and subdirectories, are each reported once through TakeNewNames. Files
 * deeper down are not. A false return means the watch cannot vouch for the list: it was never
 * started, Start failed, it was stopped, or its directory was removed.
 */
#include "platform/directory_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

using platform::DirectoryWatch;

// The watch reports names in no fixed order, so the comparisons sort them first.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DirectoryWatchTest, ReportsNamesCreatedOrMovedInAfterItStarted) {
  TempDir dir, elsewhere;
  ASSERT_EQ(mkdir((dir / "in").c_str(), 0700), 0);
  WriteFile(dir / "in/before.msg", "x");
  DirectoryWatch watch;
  ASSERT_TRUE(watch.Start(dir / "in"));
  std::vector<std::string> names;
  // A true return with no names: the file written before Start is not reported.
  EXPECT_TRUE(watch.TakeNewNames(&names));
  EXPECT_TRUE(names.empty()) << "a name from before the start";

  WriteFile(dir / "in/1.MSG", "x");
  WriteFile(elsewhere / "2.msg", "x");
  // A rename into the directory counts like a creation.
  ASSERT_EQ(std::rename((elsewhere / "2.msg").c_str(), (dir / "in/2.msg").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "in/sub").c_str(), 0700), 0);
  // Only "sub" is reported, not the file written inside it.
  WriteFile(dir / "in/sub/3.msg", "x");  // below it: not its own name
  EXPECT_TRUE(watch.TakeNewNames(&names));
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"1.MSG", "2.msg", "sub"}));

  names.clear();
  // A second call after nothing has changed gives no names.
  EXPECT_TRUE(watch.TakeNewNames(&names));
  EXPECT_TRUE(names.empty()) << "each name is reported once";
}

TEST(DirectoryWatchTest, CannotVouchWithoutAWatchOrAfterItsDirectoryIsGone) {
  TempDir dir;
  DirectoryWatch watch;
  std::vector<std::string> names;
  // Without Start there is nothing to vouch for, so the call returns false.
  EXPECT_FALSE(watch.TakeNewNames(&names)) << "never started";
  EXPECT_FALSE(watch.Start(dir / "missing"));
  EXPECT_FALSE(watch.Active());
  WriteFile(dir / "file", "x");
  EXPECT_FALSE(watch.Start(dir / "file")) << "not a directory";

  ASSERT_EQ(mkdir((dir / "gone").c_str(), 0700), 0);
  ASSERT_TRUE(watch.Start(dir / "gone"));
  ASSERT_EQ(rmdir((dir / "gone").c_str()), 0);
  // Once its directory is removed the watch fails, and after Stop it fails too.
  EXPECT_FALSE(watch.TakeNewNames(&names));
  watch.Stop();
  EXPECT_FALSE(watch.TakeNewNames(&names));
}

}  // namespace
