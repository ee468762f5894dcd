// A message of a Squish or JAM area is found again by the key it had when it
// was read (the route journal names it so to the run after a stop): where
// another program's kills have moved it, not after it is gone, and not when
// another message stands under the key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/squish_base.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "support/temp_dir.h"

namespace {

class MessageKeyTest : public ::testing::TestWithParam<char> {
 protected:
  void SetUp() override {
    ResetRunState();
    Cfg.CreateMissingBase = true;
    name = GetParam() + (dir / "area");
    ASSERT_EQ(base.Set(name, ForWrite), 1);
    ASSERT_EQ(base.Open(), 1);
    for (const char* subject : {"first", "second", "third"}) {
      cMSG m;
      m.fromAddr = FtnAddr(2, 5020, 1, 0);
      m.toAddr = FtnAddr(2, 5020, 2, 0);
      m.SetFromName("Sysop");
      m.SetToName("Postmaster");
      m.SetSubject(subject);
      m.date = 952265110;
      m.SetBody("Hello\r");
      ASSERT_EQ(base.WriteNewMsg(m), 1);
    }
  }
  void TearDown() override {
    base.Close();
    ResetRunState();
  }

  // The key of the message with the subject, as a walk reads it.
  std::string KeyOf(const std::string& subject) {
    for (WalkResult step = base.Rewind(); step == WalkResult::AtMessage; step = base.Next()) {
      cMSG m;
      if (base.ReadMsg(m) == ReadResult::Read && m.Subject() == subject) return base.MessageKey();
    }
    return "";
  }

  std::vector<std::string> Subjects() {
    std::vector<std::string> subjects;
    for (WalkResult step = base.Rewind(); step == WalkResult::AtMessage; step = base.Next()) {
      cMSG m;
      subjects.push_back(base.ReadMsg(m) == ReadResult::Read ? m.Subject() : "(unreadable)");
    }
    return subjects;
  }

  TempDir dir;
  std::string name;
  SQUISH base{GetParam()};
};

TEST_P(MessageKeyTest, TheKeyFindsTheMessageWhereOtherKillsMovedIt) {
  const std::string key = KeyOf("third");
  ASSERT_FALSE(key.empty());
  {
    // Another program kills the first message: a Squish area moves the
    // later ones down a number.
    SQUISH other(GetParam());
    ASSERT_EQ(other.Set(name, ForWrite), 1);
    ASSERT_EQ(other.Open(), 1);
    ASSERT_EQ(other.Rewind(), WalkResult::AtMessage);
    ASSERT_EQ(other.DeleteMsg(), 1);
    other.Close();
  }
  SQUISH later(GetParam());
  ASSERT_EQ(later.Set(name, ForFinish), 1);
  ASSERT_EQ(later.Open(), 1);
  ASSERT_EQ(later.FindByKey(key), KeyLookup::Found);
  EXPECT_EQ(later.MsgNumber(), GetParam() == '$' ? 2u : 3u);
  ASSERT_EQ(later.DeleteMsg(), 1);
  EXPECT_EQ(later.FindByKey(key), KeyLookup::Gone);
  later.Close();
  EXPECT_EQ(Subjects(), std::vector<std::string>{"second"});
}

TEST_P(MessageKeyTest, ARewrittenMessageIsFoundByItsNewKeyOnly) {
  const std::string before = KeyOf("second");
  cMSG m;
  ASSERT_EQ(base.ReadMsg(m), ReadResult::Read);
  m.SetSubject("second, rewritten");
  ASSERT_EQ(base.RewriteMsg(m), 1);
  const std::string after = base.MessageKey();
  ASSERT_FALSE(after.empty());
  EXPECT_NE(after, before);
  EXPECT_EQ(base.FindByKey(before), KeyLookup::Other);
  ASSERT_EQ(base.FindByKey(after), KeyLookup::Found);
  cMSG found;
  ASSERT_EQ(base.ReadMsg(found), ReadResult::Read);
  EXPECT_EQ(found.Subject(), "second, rewritten");
}

TEST_P(MessageKeyTest, AKeyThatNamesNoMessageIsRefused) {
  for (const std::string key : {"", "2", "2:0", "x:y:z", "2:0:12345678 tail"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(base.FindByKey(key), KeyLookup::Failed);
  }
  EXPECT_EQ(base.FindByKey("9:0:0"), KeyLookup::Gone);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"first", "second", "third"}));
}

// Finishing a stopped run's deletion never makes the area it names.
TEST_P(MessageKeyTest, BindingToFinishNeverCreatesAnArea) {
  SQUISH missing(GetParam());
  EXPECT_EQ(missing.Set(GetParam() + (dir / "gone"), ForFinish), 0);
  for (const char* ext : {".sqd", ".sqi", ".jhr", ".jdt", ".jdx"})
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string("gone") + ext))) << ext;
}

INSTANTIATE_TEST_SUITE_P(Areas, MessageKeyTest, ::testing::Values('$', '@'),
                         [](const ::testing::TestParamInfo<char>& info) {
                           return info.param == '$' ? std::string("Squish") : std::string("Jam");
                         });

}  // namespace
