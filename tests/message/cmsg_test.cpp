/*
 * Tests the Kludge line, the Kludges list and the cMSG message. Each test builds a list or message
 * in memory, calls one operation and compares the result with literal text or numbers. The Saved
 * helper captures what Kludge::Save writes by going through a temporary file. The serial tests
 * share process-wide state set by SetMsgIdSerialFile, so each one ends by setting an empty path.
 * The last test uses FaultyFileSystem to fail each write of a serial reservation in turn and
 * checks what the next run reserves.
 */
#include "message/cmsg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "run/log_stream.h"
#include "run/run_state.h"
#include "support/faulty_file_system.h"
#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

// Writes k into an anonymous temporary file, rewinds it and reads every byte back, so the text can
// be compared as a string. If result is given, it receives Save's return value.
std::string Saved(const Kludge& k, int* result = nullptr) {
  std::FILE* f = std::tmpfile();
  int r = k.Save(f);
  if (result) *result = r;
  std::string out;
  // Reading starts at the current position, which sits at the end of the file after Save, so the
  // loop would read nothing without the rewind.
  std::rewind(f);
  int c;
  while ((c = std::fgetc(f)) != EOF) out += static_cast<char>(c);
  std::fclose(f);
  return out;
}

// The cases show the split. Text before the first run of blanks is the name, and the rest, with
// blanks trimmed on both sides, is the value. For example, "\x01MSGID:   2:5020/1 1234abcd   "
// gives the name "\x01MSGID:" and the value "2:5020/1 1234abcd". A leading blank gives an empty
// name, as with the origin line. A line with no blank gets a null value, and blank or empty lines
// add nothing.
TEST(KludgesTest, AddSplitsNameAndValue) {
  const struct {
    const char* line;
    bool added;
    std::optional<std::string> name;
    std::optional<std::string> value;
  } cases[] = {
      {"---", true, "---", std::nullopt},
      {"--- Velkor 3.01", true, "---", "Velkor 3.01"},
      {" * Origin: Home (2:5020/1)", true, "", "* Origin: Home (2:5020/1)"},
      {"\x01MSGID:   2:5020/1 1234abcd   ", true, "\x01MSGID:", "2:5020/1 1234abcd"},
      {"SEEN-BY: 5020/1 2", true, "SEEN-BY:", "5020/1 2"},
      {"    ", false, std::nullopt, std::nullopt},
      {"", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Kludges list;
    list.Add(c.line);
    // ASSERT rather than EXPECT, so that Last() is never dereferenced on an empty list.
    ASSERT_EQ(list.Size(), c.added ? 1u : 0u);
    if (!c.added) continue;
    EXPECT_EQ(list.Last()->name, c.name);
    EXPECT_EQ(list.Last()->value, c.value);
  }
}

TEST(KludgesTest, LinesKeepTheirOrder) {
  Kludges list;
  // The literal is split because a hex escape takes every following hex digit, and "\x01A" would
  // be a single character. A, B and C are all hex digits.
  list.Add(
      "\x01"
      "A 1");
  list.Add(
      "\x01"
      "B 2");
  list.Add(
      "\x01"
      "C");
  std::vector<std::string> names;
  for (const Kludge& k : list) names.push_back(*k.name);
  EXPECT_EQ(names, (std::vector<std::string>{"\x01"
                                             "A",
                                             "\x01"
                                             "B",
                                             "\x01"
                                             "C"}));
}

// Save writes the name, a space, the value and a CR. A null value gives the name and a CR only,
// and an empty name still gets the space, which brings back the origin line's leading blank.
TEST(KludgeTest, SaveWritesNameSpaceValueCr) {
  EXPECT_EQ(Saved(Kludge("", "* Origin: x (1:2/3)")), " * Origin: x (1:2/3)\r");
  EXPECT_EQ(Saved(Kludge("---", std::nullopt)), "---\r");
  EXPECT_EQ(Saved(Kludge("\x01Via", "2:5020/1 x")), "\x01Via 2:5020/1 x\r");
}

// Every write to /dev/full fails. With buffering off, the failure reaches Save's own write instead
// of waiting for fclose, and Save then returns 0.
TEST(KludgeTest, SaveReportsAFailedWrite) {
  std::FILE* f = std::fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  std::setvbuf(f, nullptr, _IONBF, 0);
  EXPECT_EQ(Kludge("---", "x").Save(f), 0);
  std::fclose(f);
}

// After Clear, attr holds Empty alone, the body is absent, both lists are empty and the address is
// invalid, while date keeps its value.
TEST(CMsgTest, ClearEmptiesAllButTheDate) {
  cMSG msg;
  msg.date = 12345;
  msg.SetSubject("subj");
  msg.SetBody("body\r");
  msg.fromAddr = FtnAddr::FromText("2:5020/1");
  msg.kludges.Add("\x01MSGID: 1");
  msg.vias.Add("---");
  msg.attr |= cMSG::Pvt;
  msg.cost = 3;
  msg.fill[0] = 7;
  msg.Clear();
  EXPECT_EQ(msg.date, 12345);
  EXPECT_EQ(msg.attr, cMSG::Empty);
  EXPECT_FALSE(msg.body.has_value());
  EXPECT_EQ(msg.Subject(), "");
  EXPECT_FALSE(msg.fromAddr.IsValid());
  EXPECT_TRUE(msg.kludges.Empty());
  EXPECT_TRUE(msg.vias.Empty());
  EXPECT_EQ(msg.cost, 0u);
  EXPECT_EQ(msg.fill[0], 0);
}

// The fixed fields hold at most 72 (subject), 36 (from name) and 127 (area) characters. The
// 200-character area text is cut to 127.
TEST(CMsgTest, FixedFieldsTruncate) {
  cMSG msg;
  std::string long_text(100, 'x');
  msg.SetSubject(long_text);
  msg.SetFromName(long_text);
  msg.SetAreaName(long_text + long_text);
  EXPECT_EQ(msg.Subject(), std::string(72, 'x'));
  EXPECT_EQ(msg.FromName(), std::string(36, 'x'));
  EXPECT_EQ(msg.AreaName(), std::string(127, 'x'));
}

// A new message carries Empty. Setting even a zero-length body clears it and stores a present but
// empty body, which is how an empty body differs from no body.
TEST(CMsgTest, SetBodyClearsEmpty) {
  cMSG msg;
  EXPECT_TRUE(msg.Has(cMSG::Empty));
  msg.SetBody("", 0);
  EXPECT_FALSE(msg.Has(cMSG::Empty));
  EXPECT_EQ(*msg.body, "");
}

// AttrText names the set bits in a fixed order, spelling K/S and A/S. FlagsText lists only what
// belongs in a FLAGS line, so Pvt is left out. Empty, Echomail and NewMsgId give no text.
TEST(CMsgTest, AttrAndFlagsTexts) {
  cMSG msg;
  msg.attr = cMSG::Pvt | cMSG::KS | cMSG::AS;
  EXPECT_EQ(msg.AttrText(), "Pvt K/S A/S");
  msg.attr = cMSG::Pvt | cMSG::Imm;
  EXPECT_EQ(msg.FlagsText(), "IMM");
  msg.attr = cMSG::Dir | cMSG::Imm | cMSG::Cfm | cMSG::TFS | cMSG::KFS | cMSG::Lok | cMSG::AS;
  EXPECT_EQ(msg.FlagsText(), "DIR IMM CFM TFS KFS LOK A/S");
  msg.attr = cMSG::Empty | cMSG::Echomail | cMSG::NewMsgId;
  EXPECT_EQ(msg.AttrText(), "");
}

// Each bit in the table maps to exactly one bit of the 16-bit word and back again.
TEST(CMsgTest, FtsAttributeWordMapping) {
  const struct {
    std::uint32_t bit;
    std::uint16_t fts;
  } cases[] = {
      {cMSG::Pvt, 0x0001}, {cMSG::Cra, 0x0002}, {cMSG::Rcv, 0x0004},  {cMSG::Snt, 0x0008},
      {cMSG::Att, 0x0010}, {cMSG::Trn, 0x0020}, {cMSG::Orp, 0x0040},  {cMSG::KS, 0x0080},
      {cMSG::Loc, 0x0100}, {cMSG::Hld, 0x0200}, {cMSG::FRQ, 0x0800},  {cMSG::RRQ, 0x1000},
      {cMSG::IRR, 0x2000}, {cMSG::ARQ, 0x4000}, {cMSG::FURQ, 0x8000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fts);
    cMSG msg;
    msg.attr = c.bit;
    EXPECT_EQ(msg.ToFtsAttr(), c.fts);
    cMSG back;
    back.attr = 0;
    back.FromFtsAttr(c.fts);
    EXPECT_EQ(back.attr, c.bit);
  }
  cMSG msg;
  msg.attr = cMSG::Loc | cMSG::FRQ | cMSG::Dir | cMSG::Lok;
  // Dir and Lok have no bit in the word, so only Loc (0x0100) and FRQ (0x0800) appear: 0x0900.
  EXPECT_EQ(msg.ToFtsAttr(), 0x0900);
  msg.attr = 0;
  // 0x0400 maps to no attribute.
  msg.FromFtsAttr(0x0400);
  EXPECT_EQ(msg.attr, 0u);
  // Only sets bits.
  msg.attr = cMSG::Dir;
  msg.FromFtsAttr(0x0001);
  EXPECT_EQ(msg.attr, cMSG::Dir | cMSG::Pvt);
}

// Lines are split on CR, and a final CR does not start one more line, so "one\rtwo\r" counts 2
// lines and 8 bytes. A present empty body is one line, while no body is zero.
TEST(CMsgTest, LineAndByteCounts) {
  const struct {
    const char* body;  // null: no body
    int lines;
    unsigned bytes;
  } cases[] = {
      {nullptr, 0, 0}, {"one\rtwo", 2, 7}, {"one\rtwo\r", 2, 8}, {"", 1, 0}, {"\r\r", 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body ? c.body : "(none)");
    cMSG msg;
    if (c.body) msg.SetBody(c.body);
    EXPECT_EQ(msg.LineCount(), c.lines);
    EXPECT_EQ(msg.ByteCount(), c.bytes);
  }
}

// Only lines named Via, in any letter case, are counted, from both vias and kludges. PATH and
// MSGID lines are skipped even though their values hold the address. "2:5020/1" matches two Via
// lines, the partial "2:5020/" matches all three, and null matches none.
TEST(CMsgTest, CountLoopsLooksAtViaLinesInBothLists) {
  cMSG msg;
  msg.vias.Add("\x01Via 2:5020/1 Velkor 3.01/W32 x");
  msg.vias.Add("\x01VIA 2:5020/2 other");
  msg.vias.Add("\x01PATH 2:5020/1");
  msg.kludges.Add("\x01via 2:5020/1 @2026 other");
  msg.kludges.Add("\x01MSGID: 2:5020/1 1");
  EXPECT_EQ(msg.CountLoops("2:5020/1"), 2);
  EXPECT_EQ(msg.CountLoops("2:5020/"), 3);
  EXPECT_EQ(msg.CountLoops("9:9/9"), 0);
  EXPECT_EQ(msg.CountLoops(nullptr), 0);
}

// Every character of the body, subject, from name and to name goes through the 256-entry table.
// Here it is the identity except that 'a' becomes 'b'. Control line values are not mapped.
TEST(CMsgTest, RecodeMapsBodySubjectAndNamesOnly) {
  unsigned char table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
  table['a'] = 'b';
  cMSG msg;
  msg.SetBody("aaa\r");
  msg.SetSubject("a");
  msg.SetFromName("a");
  msg.SetToName("xa");
  msg.kludges.Add("\x01MSGID: a");
  msg.Recode(table);
  EXPECT_EQ(*msg.body, "bbb\r");
  EXPECT_EQ(msg.Subject(), "b");
  EXPECT_EQ(msg.FromName(), "b");
  EXPECT_EQ(msg.ToName(), "xb");
  EXPECT_EQ(*msg.kludges.Last()->value, "a");
}

TEST(CMsgTest, MsgIdSerialsDiffer) {
  std::uint32_t a = NextMsgIdSerial();
  std::uint32_t b = NextMsgIdSerial();
  EXPECT_NE(a, b);
}

// With a serial file set, a run reserves a block of 64 serials and stores the first serial after
// the block in hexadecimal. The first call gives a, the next gives a+1, and the file holds a+64.
TEST(CMsgTest, MsgIdSerialsComeFromTheSerialFileInReservedBlocks) {
  TempDir tmp;
  const std::string file = tmp / "velkor.msgid";
  SetMsgIdSerialFile(file);
  const std::uint32_t a = NextMsgIdSerial();
  EXPECT_EQ(NextMsgIdSerial(), a + 1);
  // The file holds the first serial after this process's block.
  EXPECT_EQ(std::stoul(ReadFile(file), nullptr, 16), a + 64);

  // Another process took serials ahead of ours: a new run (the file set
  // again) continues after them, not at the clock.
  char ahead[16];
  // Eight hex digits and a newline, the same layout the test parses back with stoul in base 16.
  std::snprintf(ahead, sizeof ahead, "%08lx\n", static_cast<unsigned long>(a + 5000));
  WriteFile(file, ahead);
  SetMsgIdSerialFile(file);
  EXPECT_EQ(NextMsgIdSerial(), a + 5000);
  EXPECT_EQ(std::stoul(ReadFile(file), nullptr, 16), a + 5064);

  // Without a usable file the run goes on counting up.
  SetMsgIdSerialFile(tmp / "missing/velkor.msgid");
  const std::uint32_t c = NextMsgIdSerial();
  EXPECT_EQ(c, a + 5001);
  EXPECT_EQ(NextMsgIdSerial(), c + 1);
  // An empty path stops later tests from using the temporary directory's file.
  SetMsgIdSerialFile("");
}

// Dump writes at log level 5. The screen goes to /dev/null, and the threshold and screen are
// restored afterwards because Log is global. Of the 18 lines, 13 are fixed. The rest are the time,
// the age, 3 bytes and 2 lines for "a\rb", and closing dashes.
TEST(CMsgTest, DumpWritesTheDebugLines) {
  TempDir tmp;
  Log.Open(tmp / "dump.log");
  int saved = Log.Threshold();
  Log.SetThreshold(5);
  std::FILE* screen = std::fopen("/dev/null", "w");
  Log.SetScreen(screen);
  cMSG msg;
  msg.attr |= cMSG::Echomail | cMSG::Pvt;
  msg.SetAreaName("LAB.ECHO");
  msg.SetFromName("Sender");
  msg.fromAddr = FtnAddr::FromText("2:5020/1.3");
  msg.SetSubject("subj");
  msg.kludges.Add("\x01MSGID: 2:5020/1 1");
  msg.vias.Add("---");
  msg.SetBody("a\rb");
  msg.date = 0;
  msg.Dump();
  Log.Close();
  Log.SetThreshold(saved);
  Log.SetScreen(stdout);
  std::fclose(screen);
  const std::string dashes(54, '-');
  const std::vector<std::string> expected = {
      dashes,
      "Message is not Empty",
      "Message is Echomail",
      "Area: LAB.ECHO",
      "Kludges:",
      "'\\x01MSGID:' --- '2:5020/1 1'",  // control characters escaped in the log
      "Vias:",
      "'---'",
      dashes,
      "From : Sender (2:5020/1.3)",
      "To   :  (?:?/?)",
      "Attr : Pvt",
      "Subj : subj",
  };
  std::vector<std::string> lines = LogLines(tmp / "dump.log");
  ASSERT_EQ(lines.size(), 18u) << testing::PrintToString(lines);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 13), expected);
  EXPECT_EQ(lines[13].substr(0, 7), "Time : ");
  EXPECT_EQ(lines[14], "Age  : 0");
  EXPECT_EQ(lines[15], "Bytes: 3");
  EXPECT_EQ(lines[16], "Lines: 2");
  EXPECT_EQ(lines[17], dashes);
}

}  // namespace

// A reservation stopped after each of its writes in turn leaves the serial
// file with the old next free serial or the new one, and the next run
// reserves from what the file holds.
TEST(CMsgTest, ASerialReservationStoppedAtAnyWriteLeavesTheOldOrTheNewSerial) {
  // The same clock-ahead serial is used in both passes, so that the file's value, not the clock,
  // decides where a run starts.
  TempDir tmp;
  const std::string file = tmp / "velkor.msgid";
  // A serial ahead of the clock, as another process may have left.
  char ahead[16];
  std::snprintf(ahead, sizeof ahead, "%08lx\n",
                static_cast<unsigned long>(static_cast<std::uint32_t>(std::time(nullptr)) * 8u +
                                           100000u));
  // Run once with no serial file and once with a file holding the serial followed by an extra
  // line.
  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "file there" : "no file yet");
    // Each reservation is the first of a new run.
    auto prepare = [&] {
      ResetRunState();
      std::remove(file.c_str());
      if (exists) WriteFile(file, std::string(ahead) + "left over\n");
    };
    prepare();
    // This pass fails nothing. It only counts the writes, and that count sets how many stop points
    // the loop below tries.
    FaultyFileSystem counting;
    SetMsgIdSerialFile(file, counting);
    const std::uint32_t first = NextMsgIdSerial();
    const std::string new_text = ReadFile(file);
    if (exists) {
      EXPECT_EQ(first, std::stoul(ahead, nullptr, 16));
    }
    EXPECT_EQ(std::stoul(new_text, nullptr, 16), first + 64);
    ASSERT_GT(counting.Writes(), 0);
    // For each n, the n-th write fails. The file must then be unchanged, start with the old serial
    // line, or start with the complete new text.
    for (int n = 0; n < counting.Writes(); ++n) {
      SCOPED_TRACE("stopped at write " + std::to_string(n));
      prepare();
      const std::string before = ReadFile(file);
      FaultyFileSystem stop;
      stop.FailWrite(n);
      SetMsgIdSerialFile(file, stop);
      NextMsgIdSerial();
      const std::string now = ReadFile(file);
      // Cut or not: the file starts with the old serial or the new one.
      const bool old_serial = now.rfind(before.substr(0, 9), 0) == 0 && !before.empty();
      EXPECT_TRUE(now == before || old_serial || now.rfind(new_text, 0) == 0)
          << stop.JournalText() << now;
      // An empty file stands for 0. A following normal run must start exactly at the held serial
      // and again store the serial 64 above its start.
      const std::uint32_t held = now.empty() ? 0 : std::stoul(now, nullptr, 16);
      ResetRunState();
      SetMsgIdSerialFile(file);
      const std::uint32_t next = NextMsgIdSerial();
      if (!now.empty()) {
        EXPECT_EQ(next, held);
      }
      EXPECT_EQ(std::stoul(ReadFile(file), nullptr, 16), next + 64);
    }
  }
  SetMsgIdSerialFile("");
}
