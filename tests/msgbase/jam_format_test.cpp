#include "msgbase/jam/jam_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// INTL is never stored in JAM; reading builds it again from the address
// subfields, so that a netmail keeps its zones when it is packed.
TEST(JamFormatTest, NetmailReadsWithAnIntlLineFromItsAddresses) {
  const struct {
    const char* what;
    std::uint32_t attribute;
    const char* orig;
    const char* dest;
    const char* control;  // the control block read back
  } cases[] = {
      {"netmail", 0, "2:5020/2", "2:5020/1", "\x01INTL 2:5020/1 2:5020/2\x01MSGID: 2:5020/2 1"},
      {"between zones, points cut off", 0, "1:280/5.3", "2:5020/1.7",
       "\x01INTL 2:5020/1 1:280/5\x01MSGID: 2:5020/2 1"},
      {"with a domain", 0, "2:5020/2@fidonet", "2:5020/1@fidonet",
       "\x01INTL 2:5020/1 2:5020/2\x01MSGID: 2:5020/2 1"},
      {"echomail", jam::kTypeEcho, "2:5020/2", "2:5020/1", "\x01MSGID: 2:5020/2 1"},
      {"an address without a zone", 0, "5020/2", "2:5020/1", "\x01MSGID: 2:5020/2 1"},
      {"no destination", 0, "2:5020/2", nullptr, "\x01MSGID: 2:5020/2 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    jam::MsgHeader header;
    header.attribute = c.attribute;
    std::vector<jam::Subfield> subfields = {{jam::kSenderName, "Sender"},
                                            {jam::kOAddress, c.orig},
                                            {jam::kMsgId, "2:5020/2 1"}};
    if (c.dest) subfields.push_back({jam::kDAddress, c.dest});
    const area::Message m = jam::ToMessage(header, subfields, "text\r");
    EXPECT_EQ(m.control, c.control);
    EXPECT_EQ(m.text, "text\r");
  }
}

// Written back, the built line is dropped again: nothing piles up.
TEST(JamFormatTest, TheBuiltIntlLineIsNotStored) {
  jam::MsgHeader header;
  const area::Message m = jam::ToMessage(
      header, {{jam::kOAddress, "2:5020/2"}, {jam::kDAddress, "2:5020/1"}}, "text\r");
  for (const jam::Subfield& s : jam::FromMessage(m).subfields)
    EXPECT_EQ(s.data.find("INTL"), std::string::npos) << s.id << " " << s.data;
}

}  // namespace
