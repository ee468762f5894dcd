#include "msgbase/msg_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/msg_as_msg.h"
#include "msgbase/pkt_base.h"
#include "run/config_error.h"

namespace {

std::vector<std::string> reported;
void Collect(const std::string& message) {
  reported.push_back(message);
}

TEST(CreateMsgBaseTest, ChoosesTheKindByTheFirstCharacter) {
  SetConfigErrorReporter(&Collect);
  enum Kind { MsgDir, Packets, Refused };
  const struct {
    const char* name;
    Kind kind;  // Refused: not supported by this build yet
  } cases[] = {
      {"/var/fido/netmail", MsgDir},
      {"netmail", MsgDir},
      {"", MsgDir},
      {"$/var/fido/squish", Refused},
      {"@/var/fido/jam", Refused},
      {"#/var/fido/in", Packets},
      {"#", Packets},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reported.clear();
    std::unique_ptr<MsgBase> base = CreateMsgBase(c.name);
    if (c.kind == Refused) {
      EXPECT_EQ(base, nullptr);
      ASSERT_EQ(reported.size(), 1u);
      EXPECT_NE(reported[0].find("not supported"), std::string::npos);
      continue;
    }
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(reported.empty());
    if (c.kind == MsgDir) {
      EXPECT_NE(dynamic_cast<MSGASMSG*>(base.get()), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<PKTBASE*>(base.get()), nullptr);
    }
  }
  SetConfigErrorReporter(nullptr);
}

}  // namespace
