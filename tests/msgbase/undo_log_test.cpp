// The undo log of the engines' write operations: what it keeps of every
// write and cut, and what its rollback puts back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "msgbase/area/undo_log.h"
#include "platform/file_system_seam.h"
#include "run/run_state.h"
#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

class UndoLogTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    WriteFile(Path(), "0123456789");
    file_ = platform::RealFileSystem().Open(Path(), platform::OpenMode::Existing);
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override { ResetRunState(); }
  std::string Path() const { return tmp_ / "file"; }

  TempDir tmp_;
  std::unique_ptr<platform::File> file_;
  area::UndoLog undo_;
};

// The size is examined once and followed through the operation: a write
// that grows the file, then one at its new end and a cut, all go back to
// the first ten bytes.
TEST_F(UndoLogTest, RollbackPutsBackWritesPastTheEndAndCuts) {
  ASSERT_TRUE(undo_.WriteAt(*file_, 8, "abcd", 4));
  ASSERT_TRUE(undo_.WriteAt(*file_, 12, "XY", 2));
  ASSERT_EQ(ReadFile(Path()), "01234567abcdXY");
  ASSERT_TRUE(undo_.Truncate(*file_, 3));
  ASSERT_TRUE(undo_.WriteAt(*file_, 3, "q", 1));
  ASSERT_EQ(ReadFile(Path()), "012q");
  undo_.Rollback();
  EXPECT_EQ(ReadFile(Path()), "0123456789");
}

// Bytes the caller read are kept as given; written over twice, the oldest
// kept bytes are the ones put back last.
TEST_F(UndoLogTest, RollbackPutsBackTheBytesTheCallerRead) {
  ASSERT_TRUE(undo_.WriteOver(*file_, 2, "ab", "23", 2));
  ASSERT_TRUE(undo_.WriteOver(*file_, 2, "cd", "ab", 2));
  ASSERT_TRUE(undo_.WriteAt(*file_, 10, "end", 3));
  ASSERT_EQ(ReadFile(Path()), "01cd456789end");
  undo_.Rollback();
  EXPECT_EQ(ReadFile(Path()), "0123456789");
}

// A cut made outside the log (one that is not put back): the next write
// examines the size again, instead of keeping bytes the file no longer
// holds (which cannot be read, and would fail the write).
TEST_F(UndoLogTest, ACutOutsideTheLogIsSeenByTheNextWrite) {
  ASSERT_TRUE(undo_.WriteAt(*file_, 0, "a", 1));
  ASSERT_TRUE(file_->Truncate(4));
  undo_.Resized(*file_);
  ASSERT_TRUE(undo_.WriteAt(*file_, 4, "zz", 2));
  ASSERT_EQ(ReadFile(Path()), "a123zz");
  undo_.Rollback();
  EXPECT_EQ(ReadFile(Path()).substr(0, 4), "0123");
}

}  // namespace
