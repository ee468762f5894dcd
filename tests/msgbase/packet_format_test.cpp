/*
 * Tests the packet format helpers: encoding, decoding and acceptance of packet headers, packing
 * and reading single messages, and cutting a damaged packet back to its whole part. Header tests
 * build a PktHeader with MakePktHeader and encode it into a kPktHeaderSize buffer; DecodePktHeader
 * must give back the same bytes. PackedMessageTest packs one fixed message with PackMessage, after
 * the main address is set, and reads it back through a MemoryPacketSource. FilePacketSource reads
 * the same layout from an open FILE. PacketRepairTest writes packets into a temporary file and
 * checks RepairPacket's result and what it leaves on disk.
 */
#include "msgbase/packet_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ftn/fts_date.h"
#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

// Each value is cast to char, so values from 0x80 to 0xFF become those bytes.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// tm_year counts from 1900 and tm_mon from zero, so 11 is December; a fixed time keeps the encoded
// header the same on every run.
std::tm KnownTime() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 16;
  t.tm_hour = 8;
  t.tm_min = 30;
  t.tm_sec = 15;
  return t;
}

TEST(PacketHeaderTest, WritesEveryFieldForKnownAddressTimeAndPassword) {
  unsigned char out[kPktHeaderSize];
  EncodePktHeader(
      MakePktHeader(FtnAddr(2, 5020, 1, 0), FtnAddr(2, 5020, 2, 7), KnownTime(), "SECRET12"), out);
  const std::string expected =
      Bytes({0x01, 0x00, 0x02, 0x00, 0xEA, 0x07, 0x0B, 0x00, 0x10, 0x00, 0x08, 0x00, 0x1E,
             0x00, 0x0F, 0x00, 0x60, 0x09, 0x02, 0x00, 0x9C, 0x13, 0x9C, 0x13, 0xFF, 0x01}) +
      "SECRET12" + Bytes({0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0C, 0x03, 0x01, 0x00,
                          0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00});
  // Checks the expected table's own length first, so a miscounted literal fails here rather than
  // as a byte mismatch below.
  ASSERT_EQ(expected.size(), kPktHeaderSize);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), kPktHeaderSize), expected);
}

TEST(PacketHeaderTest, ShortOrMissingPasswordIsZeroPadded) {
  unsigned char out[kPktHeaderSize];
  EncodePktHeader(MakePktHeader(FtnAddr(2, 5020, 1, 0), FtnAddr(1, 280, 5, 0), KnownTime(), "PW"),
                  out);
  // Bytes 26 to 33 are the 8-byte password field; "PW" is followed by six zero bytes, and a null
  // password gives eight zeros.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 26), 8), Bytes({'P', 'W', 0, 0, 0, 0, 0, 0}));
  EncodePktHeader(
      MakePktHeader(FtnAddr(2, 5020, 1, 0), FtnAddr(1, 280, 5, 0), KnownTime(), nullptr), out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 26), 8), std::string(8, '\0'));
  // Other zone and high components: only the low 16 bits are written.
  EXPECT_EQ(out[36], 1);
  EXPECT_EQ(out[48], 1);
}

// Comparing the two encodings, not the structs, catches any field that DecodePktHeader drops or
// changes; the sender keeps point 3.
TEST(PacketHeaderTest, DecodeReversesEncode) {
  PktHeader h = MakePktHeader(FtnAddr(2, 5020, 1, 3), FtnAddr(2, 5020, 2, 7), KnownTime(), "ABC");
  unsigned char out[kPktHeaderSize];
  EncodePktHeader(h, out);
  PktHeader back = DecodePktHeader(out);
  unsigned char again[kPktHeaderSize];
  EncodePktHeader(back, again);
  EXPECT_EQ(std::memcmp(out, again, kPktHeaderSize), 0);
  EXPECT_EQ(PktSender(back), FtnAddr(2, 5020, 1, 3));
}

// Only these combinations are pinned down; packet type 3 is refused even with the capability
// fields of an accepted type 2+ header.
TEST(PacketHeaderTest, AcceptsType2AndType2PlusOnly) {
  const struct {
    std::uint16_t type, word, copy;
    bool accepted;
  } cases[] = {
      {2, 0x0001, 0x0100, true},                               // type 2+
      {2, 0x0000, 0x0000, true},                               // plain type 2
      {2, 0x0003, 0x0000, true},                               // copy 0 is enough
      {2, 0x0003, 0x0300, false},                              // unknown capabilities
      {2, 0x0002, 0x0100, true},  {3, 0x0001, 0x0100, false},  // other packet type
  };
  for (const auto& c : cases) {
    PktHeader h;
    h.packetType = c.type;
    h.capabilityWord = c.word;
    h.capabilityCopy = c.copy;
    EXPECT_EQ(PktHeaderAccepted(h), c.accepted) << c.type << " " << c.word << " " << c.copy;
  }
}

// An origNet of 0xFFFF makes PktSender take the net from auxNet; zone, node and point come from
// their own fields.
TEST(PacketHeaderTest, SenderNetFromAuxNetWhenOrigNetIsFFFF) {
  PktHeader h;
  h.origZone = 2;
  h.origNet = 0xFFFF;
  h.auxNet = 5020;
  h.origNode = 100;
  h.origPoint = 7;
  EXPECT_EQ(PktSender(h), FtnAddr(2, 5020, 100, 7));
}

// Case is ignored, and a 7-character password does not match the 8-character field. A null
// expected password fails against a set field. A default-constructed header matches a null or
// empty password but not "X".
TEST(PacketHeaderTest, PasswordComparedAsEightCharactersIgnoringCase) {
  PktHeader h;
  std::memcpy(h.password, "SECRET12", 8);
  EXPECT_EQ(PktPassword(h), "SECRET12");
  EXPECT_TRUE(PktPasswordMatches(h, "secret12"));
  EXPECT_FALSE(PktPasswordMatches(h, "SECRET1"));
  EXPECT_FALSE(PktPasswordMatches(h, nullptr));
  PktHeader none;
  EXPECT_TRUE(PktPasswordMatches(none, nullptr));
  EXPECT_TRUE(PktPasswordMatches(none, ""));
  EXPECT_FALSE(PktPasswordMatches(none, "X"));
}

class PackedMessageTest : public ::testing::Test {
 protected:
  // ResetRunState runs before SetMainAddress, so each test starts from the same run state with
  // only this address set.
  void SetUp() override {
    ResetRunState();
    std::string error;
    ASSERT_TRUE(SetMainAddress(FtnAddr(2, 5020, 1, 0), &error));
    msg.fromAddr = FtnAddr(2, 5020, 1, 0);
    // The destination has point 7, which the fixed part has no room for; the reader test finds it
    // again as a TOPT kludge in the text.
    msg.toAddr = FtnAddr(2, 5020, 2, 7);
    msg.SetFromName("Sysop");
    msg.SetToName("Postmaster");
    msg.SetSubject("Test subject");
    msg.attr |= cMSG::Pvt | cMSG::Loc;
    msg.cost = 3;
    msg.date = 1765873815;  // some fixed moment
    msg.SetBody("Hello\rWorld\r");
  }
  void TearDown() override { ResetRunState(); }
  cMSG msg;
};

// Layout as checked: 14 bytes of numeric fields, a 20-byte date field at offset 14 (the date text
// and a NUL), the to-name from offset 34, and a final NUL that closes the text.
TEST_F(PackedMessageTest, FixedPartCarriesNetNodeAttributesCostAndDate) {
  std::string packed;
  ASSERT_TRUE(PackMessage(msg, &packed));
  ASSERT_GT(packed.size(), kPackedMsgFixedSize);
  EXPECT_EQ(packed.substr(0, 14), Bytes({0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 0x9C, 0x13, 0x9C, 0x13,
                                         0x01, 0x01, 0x03, 0x00}));
  EXPECT_EQ(packed.substr(14, 20), FtsDateText(msg.date) + std::string(1, '\0'));
  EXPECT_EQ(packed.substr(34, 11), std::string("Postmaster") + '\0');
  EXPECT_EQ(packed.back(), '\0');
}

TEST_F(PackedMessageTest, ReaderGivesBackWhatWasWritten) {
  std::string packed;
  ASSERT_TRUE(PackMessage(msg, &packed));
  // The two zero bytes are the end-of-packet word; without them the second read would not return
  // End.
  packed += std::string(2, '\0');

  MemoryPacketSource source(packed);
  PackedMsg read;
  ASSERT_EQ(ReadPackedMessage(source, &read), PackedRead::Message);
  EXPECT_EQ(read.origNode, 1);
  EXPECT_EQ(read.destNode, 2);
  EXPECT_EQ(read.origNet, 5020);
  EXPECT_EQ(read.destNet, 5020);
  EXPECT_EQ(read.attr, 0x0101);
  EXPECT_EQ(read.cost, 3);
  EXPECT_EQ(read.date, FtsDateText(msg.date));
  EXPECT_EQ(read.toName, "Postmaster");
  EXPECT_EQ(read.fromName, "Sysop");
  EXPECT_EQ(read.subject, "Test subject");
  EXPECT_NE(read.text.find("\x01"
                           "TOPT 7\r"),
            std::string::npos);
  EXPECT_NE(read.text.find("Hello\rWorld\r"), std::string::npos);
  EXPECT_EQ(ReadPackedMessage(source, &read), PackedRead::End);
  // The position equals the whole size, so the reader consumed the end word and nothing more.
  EXPECT_EQ(source.Position(), packed.size());
}

TEST_F(PackedMessageTest, FullHeaderFieldsArePackedWithinTheirSizeAndNul) {
  // A stored header may fill a field with no NUL (36, 36 and 72 bytes); the
  // packed strings hold at most 35, 35 and 71 characters before their NUL.
  msg.SetToName(std::string(36, 'T'));
  msg.SetFromName(std::string(36, 'F'));
  msg.SetSubject(std::string(72, 'S'));
  std::string packed;
  ASSERT_TRUE(PackMessage(msg, &packed));
  // The three fields start right after the fixed part; 35 + 1, 35 + 1 and 71 + 1 make the 144
  // bytes compared.
  EXPECT_EQ(
      packed.substr(kPackedMsgFixedSize, 36 + 36 + 72),
      std::string(35, 'T') + '\0' + std::string(35, 'F') + '\0' + std::string(71, 'S') + '\0');
}

TEST(PackedReaderTest, CutsLongStringsAndReportsDamage) {
  // Type word 2, twelve 0x01 bytes for the numeric fields and a 19-character date with its NUL: 34
  // bytes, the same length as the fixed part that PackMessage writes.
  std::string fixed =
      Bytes({0x02, 0x00}) + std::string(12, '\x01') + "01 Jan 26  00:00:00" + std::string(1, '\0');
  // The to-name has 40 characters and the subject 80, more than the 36 and 72 a reader keeps; the
  // reader cuts them and still returns Message.
  std::string msg = fixed + std::string(40, 'T') + '\0' + "From" + '\0' + std::string(80, 'S') +
                    '\0' + "text\r" + '\0';
  {
    const std::string packet = msg + Bytes({0, 0});
    MemoryPacketSource source(packet);
    PackedMsg read;
    ASSERT_EQ(ReadPackedMessage(source, &read), PackedRead::Message);
    EXPECT_EQ(read.toName, std::string(36, 'T'));
    EXPECT_EQ(read.subject, std::string(72, 'S'));
    EXPECT_EQ(read.text, "text\r");
    EXPECT_EQ(ReadPackedMessage(source, &read), PackedRead::End);
  }
  // Each is Damaged rather than End: an unknown type word, 20 bytes ending inside the fixed part,
  // a text that loses its NUL (and the \r before it), and empty input, which has no end word.
  const struct {
    const char* what;
    std::string bytes;
  } damaged[] = {
      {"unknown type", Bytes({0x03, 0x00}) + msg.substr(2)},
      {"cut in the fixed part", msg.substr(0, 20)},
      {"cut in the text", msg.substr(0, msg.size() - 2)},
      {"nothing at all", ""},
  };
  for (const auto& d : damaged) {
    MemoryPacketSource source(d.bytes);
    PackedMsg read;
    EXPECT_EQ(ReadPackedMessage(source, &read), PackedRead::Damaged) << d.what;
  }
}

TEST(PackedReaderTest, ReadsFromAnOpenFile) {
  // An all-zero fixed part, empty date included, still reads as a message.
  std::string fixed = Bytes({0x02, 0x00}) + std::string(12, '\0') + std::string(20, '\0');
  std::string bytes =
      fixed + "To" + '\0' + "From" + '\0' + "Subj" + '\0' + "body" + '\0' + Bytes({0, 0});
  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // fwrite leaves the position at the end; rewinding makes the source read from the first byte.
  std::rewind(f);
  FilePacketSource source(f);
  PackedMsg read;
  EXPECT_EQ(ReadPackedMessage(source, &read), PackedRead::Message);
  EXPECT_EQ(read.fromName, "From");
  EXPECT_EQ(read.text, "body");
  EXPECT_EQ(ReadPackedMessage(source, &read), PackedRead::End);
  std::fclose(f);
}

}  // namespace

namespace {

// A packed message as a packet holds it (type, fixed part, four fields).
std::string RawPacked(const std::string& subject) {
  // Type word 2, then 32 bytes of 0x01 fill the rest of the 34-byte fixed part; no end word
  // follows, so callers add one where a case needs it.
  std::string b("\x02\x00", 2);
  b += std::string(32, '\x01');
  b += std::string("To") + '\0' + "From" + '\0' + subject + '\0' + "text" + '\0';
  return b;
}

class PacketRepairTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }
  TempDir dir;  // first: path is made from it
  std::string path = dir / "139c0002.out";
};

// A packet that needs repair is cut back to the header, the messages that read whole and an end
// word, which is added where it was missing; a header with no end word is NoPacket and is left
// unchanged.
TEST_F(PacketRepairTest, CutBackToTheLastWholeMessage) {
  const std::string header(kPktHeaderSize, '\0');
  const std::string end(2, '\0');
  const std::string one = header + RawPacked("one") + end;
  const std::string message = RawPacked("two");
  const struct {
    const char* what;
    std::string before;
    PacketRepair result;
    std::string after;
  } cases[] = {
      {"whole", one, PacketRepair::Whole, one},
      {"empty packet", header + end, PacketRepair::Whole, header + end},
      {"message behind the end word", one + message.substr(2), PacketRepair::CutBack, one},
      {"message cut short", header + RawPacked("one") + message.substr(0, 20),
       PacketRepair::CutBack, one},
      {"whole message without its end", header + RawPacked("one"), PacketRepair::CutBack, one},
      {"bytes behind the end word", one + "xyz", PacketRepair::CutBack, one},
      {"header only", header, PacketRepair::NoPacket, header},
  };
  for (const auto& c : cases) {
    WriteFile(path, c.before);
    EXPECT_EQ(RepairPacket(path), c.result) << c.what;
    EXPECT_EQ(ReadFile(path), c.after) << c.what;
    if (c.result != PacketRepair::NoPacket) {
      // A repaired or whole file must measure as one whole packet from its first byte to its last.
      EXPECT_EQ(WholePacketLength(c.after), c.after.size()) << c.what;
    }
  }
  // With the file gone, RepairPacket also reports NoPacket.
  std::remove(path.c_str());
  EXPECT_EQ(RepairPacket(path), PacketRepair::NoPacket);
}

}  // namespace
