// The Squish engine: its records on the bytes of a real area, the area
// operations, the lock, and the SQUISH base over it.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "area_dump.h"
#include "short_lock_wait.h"
#include "ftn/own_address.h"
#include "msgbase/msg_base.h"
#include "msgbase/squish_base.h"
#include "msgbase/squish/squish_area.h"
#include "msgbase/squish/squish_format.h"
#include "platform/data_file.h"
#include "platform/little_endian.h"
#include "run/log_stream.h"
#include "run/run_mode.h"
#include "run/run_state.h"
#include "run/stop_signal.h"
#include "run/settings.h"
#include "support/area_bytes.h"
#include "support/faulty_file_system.h"
#include "support/file_util.h"
#include "support/lock_holder.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#ifndef VELKOR_SHARED_DIR
#error "VELKOR_SHARED_DIR must be defined"
#endif

namespace {

using area::Code;
using squish::SquishArea;

const std::string kReal = std::string(VELKOR_SHARED_DIR) + "/data/real/squish/ru.linux.chainik";

const unsigned char* Bytes(const std::string& s, std::size_t off = 0) {
  return reinterpret_cast<const unsigned char*>(s.data()) + off;
}

TEST(SquishFormatTest, RecordsOfTheRealAreaDecodeAndEncodeByteForByte) {
  const std::string sqd = ReadFile(kReal + ".sqd");
  const std::string sqi = ReadFile(kReal + ".sqi");
  ASSERT_GE(sqd.size(), 256u + 28 + 238);
  squish::BaseHeader base;
  base.Decode(Bytes(sqd));
  EXPECT_TRUE(base.Valid());
  EXPECT_EQ(base.numMsg, 1834u);
  EXPECT_EQ(base.uid, 1835u);
  EXPECT_EQ(base.beginFrame, 256u);
  EXPECT_EQ(base.endFrame, sqd.size());
  unsigned char again[256];
  base.Encode(again);
  EXPECT_EQ(std::memcmp(again, sqd.data(), 256), 0);

  squish::FrameHeader frame;
  frame.Decode(Bytes(sqd, 256));
  EXPECT_EQ(frame.id, squish::kFrameId);
  EXPECT_EQ(frame.prevFrame, 0u);
  EXPECT_EQ(frame.frameLength, frame.msgLength);
  unsigned char frame_again[28];
  frame.Encode(frame_again);
  EXPECT_EQ(std::memcmp(frame_again, sqd.data() + 256, 28), 0);

  area::Header h;
  std::uint32_t umsgid = 0;
  squish::DecodeMsgHeader(Bytes(sqd, 256 + 28), &h, &umsgid);
  EXPECT_EQ(umsgid, 1u);
  EXPECT_EQ(h.from, "Denis Chernayev");
  EXPECT_EQ(h.to, "Kostya Pakhomov");
  EXPECT_EQ(AddrText(h.orig), "2:5030/830.57");
  EXPECT_EQ(AddrText(h.dest), "2:5020/9696.0");
  EXPECT_EQ(DateText(h.written), "2012-04-19T19:51:02");
  EXPECT_EQ(h.ftscDate, "19 Apr 12  19:51:02");
  // Encoding the decoded header gives the stored bytes back.
  unsigned char header_again[238];
  squish::EncodeMsgHeader(h, umsgid, header_again);
  EXPECT_EQ(std::memcmp(header_again, sqd.data() + 256 + 28, 238), 0);

  squish::IndexRecord rec;
  rec.Decode(Bytes(sqi));
  EXPECT_EQ(rec.ofs, 256u);
  EXPECT_EQ(rec.umsgid, 1u);
  EXPECT_EQ(rec.hash, squish::IndexHash(h));
}

TEST(SquishFormatTest, HashAndStampMatchTheStoredValues) {
  const struct {
    std::string name;
    std::uint32_t hash;
  } hashes[] = {
      {"All", 0x682C},
      {"Kostya Pakhomov", 0x70C08876},
      {"Rinat H. Sadretdinow", 0x4CFC10E7},
      {"\x8D\xA8\xAA\xAE\xAB\xA0\xA9\x20\x91\xA8\xAC\xAE\xAD\xAE\xA2", 0x40C8D0C2},
  };
  for (const auto& c : hashes) EXPECT_EQ(squish::NameHash(c.name), c.hash) << c.name;
  area::Header read;
  read.to = "All";
  read.attr = area::kAttrRead;
  EXPECT_EQ(squish::IndexHash(read), 0x8000682Cu);

  const unsigned char stamp[] = {0x93, 0x40, 0x61, 0x9E};
  const area::DateFields d = squish::FromStamp(le::Get32(stamp));
  EXPECT_EQ(DateText(d), "2012-04-19T19:51:02");
  EXPECT_EQ(squish::ToStamp(d), le::Get32(stamp));
  // Odd seconds fall to the even second below; 0 is "no date".
  area::DateFields odd = d;
  odd.second = 3;
  EXPECT_EQ(squish::FromStamp(squish::ToStamp(odd)).second, 2);
  EXPECT_EQ(squish::ToStamp(area::DateFields{}), 0u);
  EXPECT_TRUE(squish::FromStamp(0).Empty());
}

class SquishAreaTest : public ShortLockWaitTest {
 protected:
  std::string Path() const { return tmp_ / "sub/dir/area"; }
  static area::Message Msg(const std::string& subject, std::size_t text_size = 10) {
    area::Message m;
    m.header.from = "From";
    m.header.to = "To";
    m.header.subject = subject;
    m.control = "\x01MSGID: 2:5020/1 1";
    m.text = std::string(text_size, 'x') + "\r";
    return m;
  }
  std::unique_ptr<SquishArea> Create() {
    std::unique_ptr<SquishArea> a;
    EXPECT_EQ(SquishArea::Open(Path(), true, &a), Code::None);
    return a;
  }
  TempDir tmp_;
};

TEST_F(SquishAreaTest, MissingAreaIsCreatedOnlyWhenAsked) {
  std::unique_ptr<SquishArea> a;
  EXPECT_EQ(SquishArea::Open(Path(), false, &a), Code::NoEntry);
  EXPECT_FALSE(SquishArea::Validate(Path()));
  a = Create();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(SquishArea::Validate(Path()));
  EXPECT_EQ(ReadFile(Path() + ".sqd").size(), 256u);
  EXPECT_EQ(ReadFile(Path() + ".sqi").size(), 0u);
  EXPECT_EQ(a->HighMsg(), 0u);
  EXPECT_EQ(a->Probe(1), Code::NoEntry);
  // A half area (one file missing) is never overwritten.
  a.reset();
  std::remove((Path() + ".sqi").c_str());
  EXPECT_NE(SquishArea::Open(Path(), true, &a), Code::None);
  EXPECT_EQ(ReadFile(Path() + ".sqd").size(), 256u);
}

TEST_F(SquishAreaTest, KillRenumbersAndFreedFramesAreReused) {
  auto a = Create();
  for (const char* s : {"one", "two", "three"}) ASSERT_EQ(a->Write(0, 0, Msg(s)), Code::None);
  const std::size_t size = ReadFile(Path() + ".sqd").size();
  ASSERT_EQ(a->Kill(2, 0, nullptr), Code::None);
  EXPECT_EQ(a->HighMsg(), 2u);
  area::Message m;
  ASSERT_EQ(a->Read(2, &m), Code::None);
  EXPECT_EQ(m.header.subject, "three");
  EXPECT_EQ(ReadFile(Path() + ".sqi").size(), 24u);
  // The freed frame takes the next message of the same size.
  ASSERT_EQ(a->Write(0, 0, Msg("four")), Code::None);
  EXPECT_EQ(ReadFile(Path() + ".sqd").size(), size);
  // A replace that fits stays in place; a larger one moves to the end.
  ASSERT_EQ(a->Write(1, 0, Msg("one, short", 5)), Code::None);
  EXPECT_EQ(ReadFile(Path() + ".sqd").size(), size);
  ASSERT_EQ(a->Write(1, 0, Msg("one, long", 500)), Code::None);
  EXPECT_GT(ReadFile(Path() + ".sqd").size(), size);
  std::vector<std::string> subjects;
  for (std::uint32_t n = 1; n <= a->HighMsg(); ++n) {
    ASSERT_EQ(a->Read(n, &m), Code::None);
    subjects.push_back(m.header.subject);
  }
  EXPECT_EQ(subjects, (std::vector<std::string>{"one, long", "three", "four"}));
  EXPECT_EQ(m.control, "\x01MSGID: 2:5020/1 1");
  EXPECT_EQ(m.text, std::string(10, 'x') + "\r");
}

TEST_F(SquishAreaTest, DamageIsReportedPerMessage) {
  auto a = Create();
  for (const char* s : {"one", "two"}) ASSERT_EQ(a->Write(0, 0, Msg(s)), Code::None);
  const std::string sqi = ReadFile(Path() + ".sqi");
  const std::uint32_t second = le::Get32(Bytes(sqi, 12));
  platform::DataFile f;
  ASSERT_TRUE(f.Open(Path() + ".sqd"));
  const struct {
    std::uint32_t offset;
    unsigned char byte;
    Code code;
    const char* problem;  // what Problem() says after "the frame of message 2 at offset N of F"
  } cases[] = {
      {second, 0x00, Code::BadFile, " has no frame signature"},
      {second + 24, 3, Code::Share, " is being rewritten by another program"},
      {second + 24, 1, Code::BadMsg, " is a free frame"},
      {second + 24, 7, Code::BadFile, " has the unknown type 7"},
      {second + 15, 0x7F, Code::BadFile, " runs past the end of the frames"},
  };
  const std::string frame =
      "the frame of message 2 at offset " + std::to_string(second) + " of " + Path() + ".sqd";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    unsigned char saved;
    ASSERT_TRUE(f.ReadAt(c.offset, &saved, 1));
    ASSERT_TRUE(f.WriteAt(c.offset, &c.byte, 1));
    area::Message m;
    EXPECT_EQ(a->Read(2, &m), c.code);
    EXPECT_EQ(a->Problem(), frame + c.problem);
    EXPECT_EQ(a->Read(1, &m), Code::None);
    ASSERT_TRUE(f.WriteAt(c.offset, &saved, 1));
  }
  // An index slot still being created is an absent number.
  platform::DataFile idx;
  ASSERT_TRUE(idx.Open(Path() + ".sqi"));
  const unsigned char zero[4] = {};
  ASSERT_TRUE(idx.WriteAt(12, zero, 4));
  EXPECT_EQ(a->Probe(2), Code::NoEntry);
}

// A free frame that a damaged index record still names is never written
// into: the damaged number must not come back with another message's text.
TEST_F(SquishAreaTest, AFreeFrameARecordStillNamesIsNotReused) {
  auto a = Create();
  for (const char* s : {"one", "two", "three"}) ASSERT_EQ(a->Write(0, 0, Msg(s)), Code::None);
  const std::uint32_t freed = le::Get32(Bytes(ReadFile(Path() + ".sqi"), 12));
  ASSERT_EQ(a->Kill(2, 0, nullptr), Code::None);
  platform::DataFile idx;
  ASSERT_TRUE(idx.Open(Path() + ".sqi"));
  unsigned char ofs[4];
  le::Put32(ofs, freed);
  ASSERT_TRUE(idx.WriteAt(0, ofs, 4));  // message 1 now names the free frame
  area::Message m;
  ASSERT_EQ(a->Read(1, &m), Code::BadMsg);
  ASSERT_EQ(a->Write(0, 0, Msg("four")), Code::None);
  EXPECT_EQ(a->Read(1, &m), Code::BadMsg);
  ASSERT_EQ(a->Read(3, &m), Code::None);
  EXPECT_EQ(m.header.subject, "four");
  EXPECT_NE(le::Get32(Bytes(ReadFile(Path() + ".sqi"), 24)), freed);
}

// A second process holds the byte-0 lock of .sqd while we try to write.
TEST_F(SquishAreaTest, LockHeldByAnotherProcessFailsTheWriteWithoutWriting) {
  auto a = Create();
  ASSERT_EQ(a->Write(0, 0, Msg("one")), Code::None);
  const std::string before_sqd = ReadFile(Path() + ".sqd");
  ByteZeroLockHolder holder(Path() + ".sqd");
  ASSERT_TRUE(holder.Holding());
  EXPECT_EQ(a->Write(0, 0, Msg("two")), Code::Share);
  EXPECT_EQ(a->Kill(1, 0, nullptr), Code::Share);
  EXPECT_EQ(ReadFile(Path() + ".sqd"), before_sqd);
  // Readers never wait for the lock.
  area::Message m;
  EXPECT_EQ(a->Read(1, &m), Code::None);
  holder.Release();
  // Released: the write goes through.
  EXPECT_EQ(a->Write(0, 0, Msg("two")), Code::None);
  EXPECT_EQ(a->HighMsg(), 2u);
}

TEST_F(SquishAreaTest, MaxMsgRemovesTheOldestAfterSkipMsg) {
  auto a = Create();
  for (const char* s : {"one", "two", "three"}) ASSERT_EQ(a->Write(0, 0, Msg(s)), Code::None);
  platform::DataFile f;
  ASSERT_TRUE(f.Open(Path() + ".sqd"));
  unsigned char v[4];
  le::Put32(v, 3);
  ASSERT_TRUE(f.WriteAt(124, v, 4));  // max_msg
  le::Put32(v, 1);
  ASSERT_TRUE(f.WriteAt(12, v, 4));  // skip_msg
  ASSERT_EQ(a->Write(0, 0, Msg("four")), Code::None);
  std::vector<std::string> subjects;
  area::Message m;
  for (std::uint32_t n = 1; n <= a->HighMsg(); ++n) {
    ASSERT_EQ(a->Read(n, &m), Code::None);
    subjects.push_back(m.header.subject);
  }
  EXPECT_EQ(subjects, (std::vector<std::string>{"one", "three", "four"}));
}

// Subjects of the messages present, in number order; absent numbers as "-".
std::vector<std::string> Subjects(SquishArea& a) {
  std::vector<std::string> out;
  for (std::uint32_t n = 1; n <= a.HighMsg(); ++n) {
    area::Message m;
    const Code c = a.Read(n, &m);
    out.push_back(c == Code::NoEntry ? "-" : c == Code::None ? m.header.subject : "damaged");
  }
  return out;
}

// A walk's kills keep every number where it is until the close, which
// takes the killed ones out of the index in one write: the later messages
// move down, high_water with them.
TEST_F(SquishAreaTest, KillsInPlaceKeepTheNumbersUntilTheCloseSettlesThem) {
  auto a = Create();
  for (const char* s : {"one", "two", "three", "four", "five"})
    ASSERT_EQ(a->Write(0, 0, Msg(s)), Code::None);
  platform::DataFile f;
  ASSERT_TRUE(f.Open(Path() + ".sqd"));
  unsigned char v[4];
  le::Put32(v, 4);
  ASSERT_TRUE(f.WriteAt(16, v, 4));  // high_water
  a->DeferRenumbering();
  EXPECT_FALSE(a->KillRenumbers());
  area::Message m;
  ASSERT_EQ(a->Read(4, &m), Code::None);
  const std::uint32_t four = m.id;
  ASSERT_EQ(a->Kill(1, 0, nullptr), Code::None);
  ASSERT_EQ(a->Kill(3, 0, nullptr), Code::None);
  EXPECT_EQ(Subjects(*a), (std::vector<std::string>{"-", "two", "-", "four", "five"}));
  EXPECT_EQ(ReadFile(Path() + ".sqi").size(), 60u);
  // A killed number is gone for a second kill; one found by its UMSGID is
  // where it was.
  EXPECT_EQ(a->Kill(3, 0, nullptr), Code::NoEntry);
  std::uint32_t killed = 0;
  ASSERT_EQ(a->Kill(4, four, &killed), Code::None);
  EXPECT_EQ(killed, 4u);
  // A message written meanwhile comes after them all.
  ASSERT_EQ(a->Write(0, 0, Msg("six")), Code::None);
  EXPECT_EQ(a->HighMsg(), 6u);
  a->Close();

  ASSERT_EQ(SquishArea::Open(Path(), false, &a), Code::None);
  EXPECT_EQ(Subjects(*a), (std::vector<std::string>{"two", "five", "six"}));
  EXPECT_EQ(ReadFile(Path() + ".sqi").size(), 36u);
  const std::string sqd = ReadFile(Path() + ".sqd");
  squish::BaseHeader h;
  h.Decode(Bytes(sqd));
  EXPECT_EQ(h.numMsg, 3u);
  EXPECT_EQ(h.highMsg, 3u);
  EXPECT_EQ(h.highWater, 1u) << "three of the four numbers up to high_water were killed";
  // Killed in place, without a close: the next settling takes it out.
  a->DeferRenumbering();
  ASSERT_EQ(a->Kill(2, 0, nullptr), Code::None);
  EXPECT_EQ(a->SettleKills(), Code::None);
  EXPECT_EQ(Subjects(*a), (std::vector<std::string>{"two", "six"}));
}

// max_msg counts messages: numbers a walk's kills left in place are taken
// out before the oldest messages go.
// What a run killed while it settled its kills leaves when the cut fell
// after the first record moved: message 1 killed in place (its frame freed),
// message 2 moved down onto number 1 and still at number 2.
void CutMoveAfterTheFirstRecord(const std::string& path) {
  {
    FaultyFileSystem fs;
    std::unique_ptr<SquishArea> a;
    ASSERT_EQ(SquishArea::Open(path, false, &a, fs), Code::None);
    a->DeferRenumbering();
    ASSERT_EQ(a->Kill(1, 0, nullptr), Code::None);
    fs.FailWrite(fs.Writes());  // the close settles nothing
  }
  std::string index = ReadFile(path + ".sqi");
  index.replace(0, squish::kIndexSize, index.substr(squish::kIndexSize, squish::kIndexSize));
  WriteFile(path + ".sqi", index);
}

// An area opened without the mend (or another program's cut move met after
// the open): the next write that loads the index finishes the move first.
TEST_F(SquishAreaTest, AWriteFinishesAMoveOfRecordsThatWasCut) {
  {
    auto a = Create();
    for (const char* s : {"one", "two", "three"}) ASSERT_EQ(a->Write(0, 0, Msg(s)), Code::None);
  }
  CutMoveAfterTheFirstRecord(Path());
  std::unique_ptr<SquishArea> a;
  ASSERT_EQ(SquishArea::Open(Path(), false, &a, platform::RealFileSystem(), nullptr, false),
            Code::None);
  EXPECT_EQ(a->Mended(), 0u);
  EXPECT_EQ(Subjects(*a), (std::vector<std::string>{"two", "two", "three"}));
  ASSERT_EQ(a->Write(0, 0, Msg("four")), Code::None);
  EXPECT_EQ(Subjects(*a), (std::vector<std::string>{"two", "three", "four"}));
  EXPECT_EQ(ReadFile(Path() + ".sqi").size(), 3 * squish::kIndexSize);
}

TEST_F(SquishAreaTest, MaxMsgAfterKillsInPlaceCountsOnlyMessages) {
  auto a = Create();
  for (const char* s : {"one", "two", "three", "four"})
    ASSERT_EQ(a->Write(0, 0, Msg(s)), Code::None);
  a->DeferRenumbering();
  ASSERT_EQ(a->Kill(2, 0, nullptr), Code::None);
  platform::DataFile f;
  ASSERT_TRUE(f.Open(Path() + ".sqd"));
  unsigned char v[4];
  le::Put32(v, 4);
  ASSERT_TRUE(f.WriteAt(124, v, 4));  // max_msg
  ASSERT_EQ(a->Write(0, 0, Msg("five")), Code::None);
  EXPECT_EQ(Subjects(*a), (std::vector<std::string>{"one", "three", "four", "five"}));
  ASSERT_EQ(a->Write(0, 0, Msg("six")), Code::None);
  EXPECT_EQ(Subjects(*a), (std::vector<std::string>{"three", "four", "five", "six"}));
}

// The SQUISH base over the engine: the edge cases of the scan.
class SquishBaseTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    std::string error;
    ASSERT_TRUE(SetMainAddress(FtnAddr::FromText("2:5020/1"), &error));
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override { ResetRunState(); }
  // A netmail of the given subject, 2:5020/1 to 2:5020/2.
  static cMSG Netmail(const char* subject) {
    cMSG m;
    m.SetSubject(subject);
    m.fromAddr = FtnAddr::FromText("2:5020/1");
    m.toAddr = FtnAddr::FromText("2:5020/2");
    m.SetBody("x\r");
    return m;
  }
  static void WriteNetmails(MsgBase& base, std::initializer_list<const char*> subjects) {
    for (const char* subject : subjects) {
      cMSG m = Netmail(subject);
      ASSERT_EQ(base.WriteNewMsg(m), 1);
    }
  }
  TempDir tmp_;
};

TEST_F(SquishBaseTest, MissingAreaIsAConfigurationFailureWithoutCreateMissingBase) {
  for (const char* prefix : {"$", "@"}) {
    SCOPED_TRACE(prefix);
    const std::string name = prefix + (tmp_ / "missing/area");
    std::unique_ptr<MsgBase> base = CreateMsgBase(name);
    ASSERT_NE(base, nullptr);
    LogCapture log(5);
    Cfg.CreateMissingBase = false;
    EXPECT_EQ(base->Set(name, ForScan), 0);
    EXPECT_NE(log.Screen().find("SQUISH.Set: Unable to open message base '" + name + "', code: "),
              std::string::npos);
    Cfg.CreateMissingBase = true;
    EXPECT_EQ(base->Set(name, ForScan), 1);
    EXPECT_EQ(base->BaseName(), name);
    ASSERT_EQ(base->Open(), 1);
    EXPECT_EQ(base->Rewind(), WalkResult::AtEnd);
    EXPECT_NE(log.Screen().find("High message number: 0"), std::string::npos);
    base->Close();
  }
}

// A check or a dry run with CreateMissingBase only traces the creation.
TEST_F(SquishBaseTest, AReadOnlyRunCreatesNoMissingArea) {
  Cfg.CreateMissingBase = true;
  for (RunMode mode : {RunMode::Check, RunMode::DryRun}) {
    SetRunMode(mode);
    for (const char* prefix : {"$", "@"}) {
      SCOPED_TRACE(prefix);
      const std::string name = prefix + (tmp_ / "missing/area");
      std::unique_ptr<MsgBase> base = CreateMsgBase(name);
      LogCapture log(5);
      EXPECT_EQ(base->Set(name, ForScan), 1);
      // The dry run shows what it would do; a check only checks.
      EXPECT_EQ(log.Screen().find("would create message base " + name) != std::string::npos,
                mode == RunMode::DryRun)
          << log.Screen();
      EXPECT_FALSE(std::filesystem::exists(tmp_ / "missing"));
    }
  }
}

TEST_F(SquishBaseTest, ZeroDestinationGetsTheOwnAddressAndNamesShowOrdinalAndNumber) {
  Cfg.CreateMissingBase = true;
  for (const char* prefix : {"$", "@"}) {
    SCOPED_TRACE(prefix);
    const std::string name = prefix + (tmp_ / (std::string("zero") + (*prefix == '$' ? "s" : "j")));
    std::unique_ptr<MsgBase> base = CreateMsgBase(name);
    ASSERT_EQ(base->Set(name, ForScan), 1);
    ASSERT_EQ(base->Open(), 1);
    cMSG m;
    m.SetFromName("A");
    m.SetToName("B");
    m.SetSubject("zero");
    m.fromAddr = FtnAddr::FromText("2:5020/1");
    m.toAddr = FtnAddr(0, 0, 0, 0);
    m.SetBody("x\r");
    ASSERT_EQ(base->WriteNewMsg(m), 1);
    ASSERT_EQ(base->Rewind(), WalkResult::AtMessage);
    EXPECT_EQ(base->MsgName(), name + "#1(1)");
    cMSG in;
    ASSERT_EQ(base->ReadMsg(in), ReadResult::Read);
    EXPECT_EQ(in.toAddr.Text(), "2:5020/1");
    EXPECT_EQ(base->ReadRawMsg(), nullptr);
    EXPECT_EQ(base->WriteRawMsg(RawMsg{}), 0);
    base->Close();
  }
}

// A run killed while it moved index records down (at the settling of its
// kills) left the first moved record twice. The next run's open mends the
// index, says so, and walks every message once; a check or a dry run
// changes nothing.
TEST_F(SquishBaseTest, TheOpenMendsRecordsAnInterruptedMoveLeftTwice) {
  Cfg.CreateMissingBase = true;
  const std::string name = "$" + (tmp_ / "torn");
  const std::string sqd = tmp_ / "torn.sqd", sqi = tmp_ / "torn.sqi";
  {
    std::unique_ptr<MsgBase> base = CreateMsgBase(name);
    ASSERT_EQ(base->Set(name, ForScan), 1);
    ASSERT_EQ(base->Open(), 1);
    WriteNetmails(*base, {"one", "two", "three"});
    base->Close();
  }
  CutMoveAfterTheFirstRecord(tmp_ / "torn");
  const std::string torn_sqd = ReadFile(sqd), torn_sqi = ReadFile(sqi);
  auto walk = [&](std::vector<std::string>* subjects) {
    std::unique_ptr<MsgBase> base = CreateMsgBase(name);
    ASSERT_EQ(base->Set(name, ForScan), 1);
    ASSERT_EQ(base->Open(), 1);
    for (WalkResult step = base->Rewind(); step == WalkResult::AtMessage; step = base->Next()) {
      cMSG m;
      ASSERT_EQ(base->ReadMsg(m), ReadResult::Read);
      subjects->push_back(m.Subject());
    }
    base->Close();
  };
  for (RunMode mode : {RunMode::Check, RunMode::DryRun}) {
    SetRunMode(mode);
    std::vector<std::string> subjects;
    walk(&subjects);
    EXPECT_EQ(ReadFile(sqd), torn_sqd);
    EXPECT_EQ(ReadFile(sqi), torn_sqi);
  }
  SetRunMode(RunMode::Normal);
  LogCapture log(2);
  std::vector<std::string> subjects;
  walk(&subjects);
  EXPECT_EQ(subjects, (std::vector<std::string>{"two", "three"}));
  EXPECT_NE(log.Screen().find("Message base '" + name +
                              "': an interrupted write had left index records twice: 1 taken "
                              "out"),
            std::string::npos)
      << log.Screen();
  EXPECT_EQ(ReadFile(sqi).size(), 2 * squish::kIndexSize);
}

// Another program kills a message below the one read (a Squish kill moves
// every later message down a number) before the delete or the rewrite of
// the message read: that message is deleted or rewritten, never the one
// that now has its number; one that is gone is left alone.
TEST_F(SquishBaseTest, DeleteAndRewriteFindTheMessageReadAfterAnotherProgramsKill) {
  Cfg.CreateMissingBase = true;
  const std::string name = "$" + (tmp_ / "moving");
  auto subjects = [&] {
    std::unique_ptr<MsgBase> look = CreateMsgBase(name);
    std::vector<std::string> out;
    if (look->Set(name, ForScan) != 1 || look->Open() != 1) return out;
    for (WalkResult step = look->Rewind(); step == WalkResult::AtMessage; step = look->Next()) {
      cMSG m;
      if (look->ReadMsg(m) == ReadResult::Read) out.push_back(m.Subject());
    }
    return out;
  };
  // The message read is the third; another program then kills what stood
  // before it (kill_first) and maybe the message itself (kill_read).
  const struct {
    const char* what;
    bool rewrite;
    bool kill_read;
    std::vector<std::string> after;
  } cases[] = {
      {"delete", false, false, {"two", "four"}},
      {"rewrite", true, false, {"two", "three, rewritten", "four"}},
      {"delete of a message gone", false, true, {"two", "four"}},
      {"rewrite of a message gone", true, true, {"two", "four"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((tmp_ / "moving.sqd").c_str());
    std::remove((tmp_ / "moving.sqi").c_str());
    std::unique_ptr<MsgBase> base = CreateMsgBase(name);
    ASSERT_EQ(base->Set(name, ForScan), 1);
    ASSERT_EQ(base->Open(), 1);
    ASSERT_NO_FATAL_FAILURE(WriteNetmails(*base, {"one", "two", "three", "four"}));
    ASSERT_EQ(base->Rewind(), WalkResult::AtMessage);
    ASSERT_EQ(base->Next(), WalkResult::AtMessage);
    ASSERT_EQ(base->Next(), WalkResult::AtMessage);
    cMSG read;
    ASSERT_EQ(base->ReadMsg(read), ReadResult::Read);
    ASSERT_EQ(read.Subject(), "three");

    std::unique_ptr<SquishArea> other;
    ASSERT_EQ(SquishArea::Open(tmp_ / "moving", false, &other), Code::None);
    if (c.kill_read) {
      ASSERT_EQ(other->Kill(3, 0, nullptr), Code::None);
    }
    ASSERT_EQ(other->Kill(1, 0, nullptr), Code::None);
    other->Close();

    if (c.rewrite) {
      read.SetSubject("three, rewritten");
      EXPECT_EQ(base->RewriteMsg(read), c.kill_read ? 0 : 1);
    } else {
      EXPECT_EQ(base->DeleteMsg(), c.kill_read ? 0 : 1);
    }
    base->Close();
    EXPECT_EQ(subjects(), c.after);
  }
}

// A walk that deletes messages as it goes meets every message once: the
// numbers stay where they are during the walk, and the next Rewind (or the
// close) takes the deleted ones out.
TEST_F(SquishBaseTest, AWalkThatDeletesMeetsEveryMessageOnceAndTheNextRewindSettles) {
  Cfg.CreateMissingBase = true;
  const std::string name = "$" + (tmp_ / "walk");
  std::unique_ptr<MsgBase> base = CreateMsgBase(name);
  ASSERT_EQ(base->Set(name, ForScan), 1);
  ASSERT_EQ(base->Open(), 1);
  ASSERT_NO_FATAL_FAILURE(WriteNetmails(*base, {"one", "two", "three", "four", "five"}));
  auto walk = [&](bool delete_odd) {
    std::vector<std::string> met;
    bool odd = true;
    for (WalkResult step = base->Rewind(); step == WalkResult::AtMessage; step = base->Next()) {
      cMSG m;
      EXPECT_EQ(base->ReadMsg(m), ReadResult::Read);
      met.push_back(m.Subject() + "@" + std::to_string(base->MsgNumber()));
      if (delete_odd && odd) {
        EXPECT_EQ(base->DeleteMsg(), 1);
      }
      odd = !odd;
    }
    return met;
  };
  EXPECT_EQ(walk(true), (std::vector<std::string>{"one@1", "two@2", "three@3", "four@4", "five@5"}));
  EXPECT_EQ(walk(false), (std::vector<std::string>{"two@1", "four@2"}));
  base->Close();
  std::unique_ptr<SquishArea> a;
  ASSERT_EQ(SquishArea::Open(tmp_ / "walk", false, &a), Code::None);
  EXPECT_EQ(a->HighMsg(), 2u);
}

// The walk keeps a block of index records from step to step. Another
// program's kill that moves a message into a number the block holds as
// killed must not make the walk pass over that message.
TEST_F(SquishBaseTest, AWalkMeetsAMessageAnotherProgramsKillMovedOntoANumberItKilled) {
  Cfg.CreateMissingBase = true;
  const std::string name = "$" + (tmp_ / "moved");
  std::unique_ptr<MsgBase> base = CreateMsgBase(name);
  ASSERT_EQ(base->Set(name, ForScan), 1);
  ASSERT_EQ(base->Open(), 1);
  ASSERT_NO_FATAL_FAILURE(WriteNetmails(*base, {"one", "two", "three"}));
  ASSERT_EQ(base->Rewind(), WalkResult::AtMessage);
  ASSERT_EQ(base->Next(), WalkResult::AtMessage);
  cMSG m;
  ASSERT_EQ(base->ReadMsg(m), ReadResult::Read);
  ASSERT_EQ(m.Subject(), "two");
  ASSERT_EQ(base->DeleteMsg(), 1);
  // Number 2 is killed in place; the other program's kill of number 1
  // moves "three" down onto it.
  std::unique_ptr<SquishArea> other;
  ASSERT_EQ(SquishArea::Open(tmp_ / "moved", false, &other), Code::None);
  ASSERT_EQ(other->Kill(1, 0, nullptr), Code::None);
  other->Close();
  ASSERT_EQ(base->Next(), WalkResult::AtMessage);
  ASSERT_EQ(base->ReadMsg(m), ReadResult::Read);
  EXPECT_EQ(m.Subject(), "three");
  EXPECT_EQ(base->Next(), WalkResult::AtEnd);
  base->Close();
}

// A walk frozen on a one-message area stays frozen when that message is
// deleted: a message written during the walk waits for the next one.
TEST_F(SquishBaseTest, FrozenWalkEndsAtItsMessagesAfterTheOnlyOneIsDeleted) {
  Cfg.CreateMissingBase = true;
  const std::string name = "$" + (tmp_ / "frozen");
  std::unique_ptr<MsgBase> base = CreateMsgBase(name);
  ASSERT_EQ(base->Set(name, ForScan), 1);
  ASSERT_EQ(base->Open(), 1);
  cMSG m = Netmail("old");
  ASSERT_EQ(base->WriteNewMsg(m), 1);
  ASSERT_EQ(base->Rewind(), WalkResult::AtMessage);
  base->FreezeWalk();
  m.SetSubject("new");
  ASSERT_EQ(base->WriteNewMsg(m), 1);
  ASSERT_EQ(base->DeleteMsg(), 1);
  EXPECT_EQ(base->Next(), WalkResult::AtEnd) << "the walk reached the message written during it";
  base->Close();
}

}  // namespace

// A stop signal that comes while the walk crosses a long run of deleted
// JAM records ends the walk there; without it the walk reaches the message
// behind them in one step.
TEST_F(SquishBaseTest, AStopSignalEndsTheWalkInsideALongGapOfDeletedRecords) {
  area_bytes::JamFixture f;
  f.msgs.resize(5000);
  for (auto& m : f.msgs) m.deleted = true;
  f.msgs.push_back(area_bytes::JamMsg{});
  area_bytes::WriteJam(tmp_ / "area", area_bytes::JamBytes(f));
  const std::string name = "@" + (tmp_ / "area");
  SQUISH base('@');
  ASSERT_EQ(base.Set(name, ForScan), 1);
  ASSERT_EQ(base.Open(), 1);
  LogCapture log(5);
  InstallStopSignals();
  std::raise(SIGTERM);
  EXPECT_EQ(base.Rewind(), WalkResult::AtEnd);
  ClearStopRequest();
  for (int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
  ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
  EXPECT_EQ(base.MsgNum(), 5001u);
  EXPECT_EQ(log.Screen().find("(W) SQUISH.Next: MsgNum == 1 "), std::string::npos)
      << "no step for an absent number";
  base.Close();
}

// The number a sysop names (e.g. to narrow a dry run) is the area's number of
// the message, also where a JAM area's numbers start above 1.
TEST_F(SquishBaseTest, MsgNumberIsTheAreasNumberOfTheMessage) {
  area_bytes::JamFixture f;
  f.baseMsgNum = 100;
  f.msgs.resize(2);
  f.msgs[0].deleted = true;
  area_bytes::WriteJam(tmp_ / "area", area_bytes::JamBytes(f));
  SQUISH base('@');
  ASSERT_EQ(base.Set("@" + (tmp_ / "area"), ForScan), 1);
  ASSERT_EQ(base.Open(), 1);
  ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
  EXPECT_EQ(base.MsgNumber(), 101u);
  base.Close();
}
