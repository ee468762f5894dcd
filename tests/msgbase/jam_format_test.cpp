#include "msgbase/jam/jam_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/file_util.h"

namespace {

#ifndef VELKOR_SHARED_DIR
#error "VELKOR_SHARED_DIR must be defined"
#endif

const unsigned char* Bytes(const std::string& s, std::size_t at = 0) {
  return reinterpret_cast<const unsigned char*>(s.data()) + at;
}

// A .jdx record: the recipient's CRC, then the header's offset, each a
// little-endian word; encoding gives the bytes back.
TEST(JamFormatTest, IndexRecordsReadAndWriteTheirTwoWords) {
  const struct {
    std::string bytes;
    std::uint32_t user_crc;
    std::uint32_t hdr_offset;
  } cases[] = {
      {std::string("\x78\x56\x34\x12\xEF\xBE\xAD\xDE", 8), 0x12345678u, 0xDEADBEEFu},
      {std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8), jam::kNone, jam::kNone},
      {std::string("\x01\x00\x00\x00\x00\x04\x00\x00", 8), 1u, 1024u},
  };
  for (const auto& c : cases) {
    jam::IndexRecord rec;
    rec.Decode(Bytes(c.bytes));
    EXPECT_EQ(rec.userCrc, c.user_crc);
    EXPECT_EQ(rec.hdrOffset, c.hdr_offset);
    unsigned char again[jam::kIndexSize];
    rec.Encode(again);
    EXPECT_EQ(std::memcmp(again, c.bytes.data(), jam::kIndexSize), 0) << c.user_crc;
  }
}

// The records of an area another program wrote point at the headers of
// their numbers.
TEST(JamFormatTest, IndexRecordsOfARealAreaPointAtTheirHeaders) {
  const std::string stem = std::string(VELKOR_SHARED_DIR) + "/data/real/jam/BLOG-MTW";
  const std::string jdx = ReadFile(stem + ".jdx");
  const std::string jhr = ReadFile(stem + ".jhr");
  ASSERT_GE(jhr.size(), 1024u);
  ASSERT_GE(jdx.size(), jam::kIndexSize);
  jam::AreaHeader area;
  area.Decode(Bytes(jhr));
  ASSERT_TRUE(area.signatureOk);
  std::uint32_t live = 0;
  for (std::size_t at = 0; at + jam::kIndexSize <= jdx.size(); at += jam::kIndexSize) {
    jam::IndexRecord rec;
    rec.Decode(Bytes(jdx, at));
    if (rec.hdrOffset == jam::kNone) continue;
    ASSERT_LE(rec.hdrOffset + jam::kMsgHeaderSize, jhr.size()) << at;
    jam::MsgHeader h;
    h.Decode(Bytes(jhr, rec.hdrOffset));
    EXPECT_TRUE(h.signatureOk) << at;
    EXPECT_EQ(h.messageNumber, area.baseMsgNum + at / jam::kIndexSize) << at;
    ++live;
  }
  EXPECT_GT(live, 0u);
}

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
