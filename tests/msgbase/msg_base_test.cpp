#include "msgbase/msg_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/msg_as_msg.h"
#include "msgbase/squish_base.h"
#include "run/config_error.h"

namespace {

std::vector<std::string> reported;
void Collect(const std::string& message) {
  reported.push_back(message);
}

TEST(CreateMsgBaseTest, ChoosesTheKindByTheFirstCharacter) {
  SetConfigErrorReporter(&Collect);
  const struct {
    const char* name;
    char kind;  // 'm' *.MSG, 's' Squish or JAM, '-' refused for now
  } cases[] = {
      {"/var/fido/netmail", 'm'}, {"netmail", 'm'},       {"", 'm'},  {"$/var/fido/squish", 's'},
      {"@/var/fido/jam", 's'},    {"#/var/fido/in", '-'}, {"#", '-'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reported.clear();
    std::unique_ptr<MsgBase> base = CreateMsgBase(c.name);
    if (c.kind == 'm') {
      ASSERT_NE(base, nullptr);
      EXPECT_NE(dynamic_cast<MSGASMSG*>(base.get()), nullptr);
      EXPECT_TRUE(reported.empty());
    } else if (c.kind == 's') {
      ASSERT_NE(base, nullptr);
      EXPECT_NE(dynamic_cast<SQUISH*>(base.get()), nullptr);
      EXPECT_TRUE(reported.empty());
    } else {
      EXPECT_EQ(base, nullptr);
      ASSERT_EQ(reported.size(), 1u);
      EXPECT_NE(reported[0].find("not supported"), std::string::npos);
    }
  }
  SetConfigErrorReporter(nullptr);
}

}  // namespace
