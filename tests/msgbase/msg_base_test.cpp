#include "msgbase/msg_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/msg_as_msg.h"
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
    bool msg_dir;  // a *.MSG directory base; otherwise refused for now
  } cases[] = {
      {"/var/fido/netmail", true},
      {"netmail", true},
      {"", true},
      {"$/var/fido/squish", false},
      {"@/var/fido/jam", false},
      {"#/var/fido/in", false},
      {"#", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reported.clear();
    std::unique_ptr<MsgBase> base = CreateMsgBase(c.name);
    if (c.msg_dir) {
      ASSERT_NE(base, nullptr);
      EXPECT_NE(dynamic_cast<MSGASMSG*>(base.get()), nullptr);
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
