/*
 * Checks that CreateMsgBase picks the base class from the name's first character: "$" and "@" give
 * a SQUISH, "#" gives a PKTBASE, and anything else, including an empty name, gives an MSGASMSG.
 * Every case must also pass without a configuration error reaching Collect.
 */
#include "msgbase/msg_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/msg_as_msg.h"
#include "msgbase/pkt_base.h"
#include "msgbase/squish_base.h"
#include "run/config_error.h"

namespace {

// Filled by Collect while it is the installed reporter; cleared before each case so that a report
// belongs to that case alone.
std::vector<std::string> reported;
void Collect(const std::string& message) {
  reported.push_back(message);
}

TEST(CreateMsgBaseTest, ChoosesTheKindByTheFirstCharacter) {
  SetConfigErrorReporter(&Collect);
  enum Kind { MsgDir, SquishOrJam, Packets };
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {
      {"/var/fido/netmail", MsgDir},
      {"netmail", MsgDir},
      {"", MsgDir},
      {"$/var/fido/squish", SquishOrJam},
      {"@/var/fido/jam", SquishOrJam},
      {"#/var/fido/in", Packets},
      {"#", Packets},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reported.clear();
    std::unique_ptr<MsgBase> base = CreateMsgBase(c.name);
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(reported.empty());
    switch (c.kind) {
      case MsgDir:
        EXPECT_NE(dynamic_cast<MSGASMSG*>(base.get()), nullptr);
        break;
      case SquishOrJam:
        EXPECT_NE(dynamic_cast<SQUISH*>(base.get()), nullptr);
        break;
      case Packets:
        EXPECT_NE(dynamic_cast<PKTBASE*>(base.get()), nullptr);
        break;
    }
  }
  // Removes the reporter so that later tests do not append to reported.
  SetConfigErrorReporter(nullptr);
}

}  // namespace
