/*
 * Tests ParseText, WriteText, NormalizeKludges, AddVia and DeleteOurVia. ParseText splits a
 * CR-separated, NUL-ended text into the kludges list, the body and the vias tail, and fills
 * addresses and attributes from control lines. WriteText brings the lines into line with the
 * header (MSGID, INTL, FMPT, TOPT, FLAGS, origin) and writes the text with a final NUL. The
 * fixture resets the global run state and sets the main address 2:5020/1 before each test, and
 * generated MSGID and Via lines are expected to carry that address.
 */
#include "message/control_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ftn/own_address.h"
#include "run/run_state.h"
#include "support/log_capture.h"
#include "run/settings.h"

namespace {

// One line of a list as "name|value" ("~" for a null value).
std::string LineText(const Kludge& k) {
  // A null name prints as "<deleted>".
  return (k.name ? *k.name : "<deleted>") + "|" + (k.value ? *k.value : "~");
}
std::vector<std::string> Lines(const Kludges& list) {
  std::vector<std::string> out;
  for (const Kludge& k : list) out.push_back(LineText(k));
  return out;
}

class ControlLinesTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    std::string error;
    ASSERT_TRUE(SetMainAddress(FtnAddr::FromText("2:5020/1"), &error)) << error;
  }
  void TearDown() override { ResetRunState(); }

  // Only the c_str is passed, so the text ends at its first NUL byte.
  static cMSG Parse(const std::string& text) {
    cMSG msg;
    ParseText(msg, text.c_str());
    return msg;
  }
  // The text WriteText produces, without the terminating NUL (checked).
  static std::string Written(cMSG& msg) {
    // WriteText must return 1. The temporary file is rewound before the bytes are read back.
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(WriteText(msg, f), 1);
    std::string out;
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF) out += static_cast<char>(c);
    std::fclose(f);
    EXPECT_FALSE(out.empty());
    if (!out.empty()) {
      EXPECT_EQ(out.back(), '\0');
      out.pop_back();
    }
    return out;
  }
};

// How a text is split into control lines, body and tail.
TEST_F(ControlLinesTest, SplitsTextIntoKludgesBodyAndTail) {
  // The cases show the rules. Leading SOH lines are kludges, and a blank line right after them
  // starts the body. The tail starts at a line that is exactly "---" or "--- " plus text, so
  // "----" is body. Blank lines before the tearline stay with the body. SOH Via lines in the head
  // go to the tail, and only kludges and tail give a null body. A tearline on the first line, with
  // no control lines before it, stays in the body. Trailing blanks after the last control line are
  // dropped.
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> kludges;
    std::optional<std::string> body;
    std::vector<std::string> vias;
  } cases[] = {
      {"plain body", "Hello\rWorld\r", {}, "Hello\rWorld\r", {}},
      {"empty line before the body",
       "\x01MSGID: 2:5020/1 1\r\rHello\r",
       {"\x01MSGID:|2:5020/1 1"},
       "\rHello\r",
       {}},
      {"empty lines inside the tail",
       "\x01MSGID: 2:5020/1 1\rHello\r\r---\r\r * Origin: Home (2:5020/1)\r",
       {"\x01MSGID:|2:5020/1 1"},
       "Hello\r\r",
       {"---|~", "|* Origin: Home (2:5020/1)"}},
      {"first-line tearline without control lines",
       "--- \r * Origin: x (2:5020/1)\r",
       {},
       "--- \r",
       {"|* Origin: x (2:5020/1)"}},
      {"tail with SEEN-BY and SOH lines",
       "Body\r--- Velkor\r * Origin: x (2:5020/1)\rSEEN-BY: 5020/1\r\x01PATH: 5020/1\r",
       {},
       "Body\r",
       {"---|Velkor", "|* Origin: x (2:5020/1)", "SEEN-BY:|5020/1", "\x01PATH:|5020/1"}},
      {"a line that only starts like a tearline is body", "Body\r----\r", {}, "Body\r----\r", {}},
      {"via lines among control lines go to the tail",
       "\x01Via 2:5020/2 x\r\x01MSGID: 1\rBody\r",
       {"\x01MSGID:|1"},
       "Body\r",
       {"\x01Via|2:5020/2 x"}},
      {"control lines followed only by tail lines",
       "\x01MSGID: 2:5020/1 1\r--- \r * Origin: x (2:5020/1)\r",
       {"\x01MSGID:|2:5020/1 1"},
       std::nullopt,
       {"---|~", "|* Origin: x (2:5020/1)"}},
      {"control lines, an empty line, then only tail lines",
       "\x01MSGID: 2:5020/1 1\r\rSEEN-BY: 1/1\r",
       {"\x01MSGID:|2:5020/1 1"},
       "\r",
       {"SEEN-BY:|1/1"}},
      {"control lines only",
       "\x01MSGID: 2:5020/1 1\r",
       {"\x01MSGID:|2:5020/1 1"},
       std::nullopt,
       {}},
      {"control line without CR at the end",
       "\x01MSGID: 2:5020/1 1",
       {"\x01MSGID:|2:5020/1 1"},
       std::nullopt,
       {}},
      {"blanks after the last control line stay with it",
       "\x01X y  \rBody\r",
       {"\x01X|y"},
       "Body\r",
       {}},
      {"body without a final CR", "\x01X y\rHello", {"\x01X|y"}, "Hello", {}},
      // The LF of a CR LF pair stays with the body, so writing back restores it.
      {"CR LF after control lines", "\x01X y\r\nHello\r\n", {"\x01X|y"}, "\nHello\r\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cMSG msg = Parse(c.text);
    EXPECT_EQ(Lines(msg.kludges), c.kludges);
    EXPECT_EQ(msg.body, c.body);
    // Empty must be set exactly when no body was found.
    EXPECT_EQ(msg.Has(cMSG::Empty), !c.body.has_value());
    EXPECT_EQ(Lines(msg.vias), c.vias);
  }
}

// An upper-case "AREA:" line sets Echomail and the area name. It stays first among the kludges
// with a null value, and WriteText puts it back at the start.
TEST_F(ControlLinesTest, AreaLineMakesEchomail) {
  cMSG msg = Parse("AREA:FIDO.TEST\r\x01MSGID: 2:5020/1 1\rHello\r");
  EXPECT_TRUE(msg.Has(cMSG::Echomail));
  EXPECT_EQ(msg.AreaName(), "FIDO.TEST");
  EXPECT_EQ(Lines(msg.kludges),
            (std::vector<std::string>{"AREA:FIDO.TEST|~", "\x01MSGID:|2:5020/1 1"}));
  EXPECT_EQ(*msg.body, "Hello\r");
  std::string out = Written(msg);
  EXPECT_EQ(out.substr(0, 15), "AREA:FIDO.TEST\r");
  // Only capitals count.
  EXPECT_FALSE(Parse("area:X\rHello\r").Has(cMSG::Echomail));
}

// Addresses from INTL, FMPT, TOPT, MSGID and the origin line.
TEST_F(ControlLinesTest, ControlLinesFillTheAddresses) {
  // INTL gives the destination first and then the origin, and FMPT and TOPT add points. MSGID sets
  // the sender and also lends its zone to an unknown destination, giving "2:?/?". The origin
  // line's address is taken from its last parenthesised part. Lines that cannot be read, or points
  // out of range, leave "?:?/?".
  const struct {
    const char* what;
    std::string text;
    const char* from;
    const char* to;
  } cases[] = {
      {"INTL with points",
       "\x01INTL 1:2/3 2:5020/1\r\x01"
       "FMPT 4\r\x01TOPT 5\rx\r",
       "2:5020/1.4", "1:2/3.5"},
      {"names ignore case",
       "\x01intl 1:2/3 2:5020/1\r\x01"
       "fmpt 4\rx\r",
       "2:5020/1.4", "1:2/3"},
      {"MSGID fills missing zones and the sender", "\x01MSGID: 2:5020/7.3 abcd\rx\r", "2:5020/7.3",
       "2:?/?"},
      {"origin line address", "Hi\r * Origin: Home (2:5020/9.1)\r", "2:5020/9.1", "?:?/?"},
      {"origin with two parenthesised parts", "Hi\r * Origin: Home (the best) (2:5020/8)\r",
       "2:5020/8", "?:?/?"},
      {"invalid INTL changes nothing", "\x01INTL garbage\rx\r", "?:?/?", "?:?/?"},
      {"negative or huge FMPT is ignored",
       "\x01"
       "FMPT -1\r\x01TOPT 70000\rx\r",
       "?:?/?", "?:?/?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cMSG msg = Parse(c.text);
    EXPECT_EQ(msg.fromAddr.Text(), c.from);
    EXPECT_EQ(msg.toAddr.Text(), c.to);
  }
}

// With UseOwnZone, zone-less addresses take the main address's zone 2, even when the text is
// empty.
TEST_F(ControlLinesTest, OwnZoneFillsMissingZones) {
  cMSG msg;
  msg.fromAddr.net = 5020;
  msg.fromAddr.node = 3;
  msg.toAddr.net = 5020;
  msg.toAddr.node = 4;
  Cfg.UseOwnZone = true;
  ParseText(msg, "Hello\r");
  EXPECT_EQ(msg.fromAddr.zone, 2);
  EXPECT_EQ(msg.toAddr.zone, 2);
  cMSG empty;
  empty.toAddr.net = 1;
  empty.toAddr.node = 1;
  ParseText(empty, "");
  EXPECT_EQ(empty.toAddr.zone, 2);
}

// FLAGS words are read in any case, and those with an attribute bit (PVT) go into attr. On
// writing, the FLAGS line lists only the remaining flags and is left out when none remain. The
// unknown X is ignored, and FIL shows up as Att.
TEST_F(ControlLinesTest, FlagsRoundTrip) {
  cMSG msg = Parse(
      "\x01"
      "FLAGS PVT imm\rBody\r");
  EXPECT_TRUE(msg.Has(cMSG::Pvt));
  EXPECT_TRUE(msg.Has(cMSG::Imm));
  std::string out = Written(msg);
  EXPECT_NE(out.find("\x01"
                     "FLAGS IMM\r"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("PVT"), std::string::npos);

  cMSG pvt_only = Parse(
      "\x01"
      "FLAGS PVT\rBody\r");
  out = Written(pvt_only);
  EXPECT_EQ(out.find("FLAGS"), std::string::npos) << out;

  cMSG all = Parse(
      "\x01"
      "FLAGS DIR IMM TFS KFS PVT HLD CRA K/S SNT RCV FIL FRQ RRQ CFM LOK A/S X\rB\r");
  EXPECT_EQ(all.AttrText(), "Pvt Cra Rcv Snt Att K/S Hld FRQ RRQ Dir Imm Cfm TFS KFS Lok A/S");
}

// A message without MSGID gets one written first: the sender address, 8 lowercase hex digits and a
// CR. The two serials come from NextMsgIdSerial and so differ.
TEST_F(ControlLinesTest, MissingMsgIdIsGeneratedWithDistinctSerials) {
  cMSG a = Parse("Body\r");
  cMSG b = Parse("Body\r");
  a.fromAddr = b.fromAddr = FtnAddr::FromText("2:5020/1.3");
  std::string out_a = Written(a), out_b = Written(b);
  const std::string prefix = "\x01MSGID: 2:5020/1.3 ";
  ASSERT_EQ(out_a.rfind(prefix, 0), 0u) << out_a;
  ASSERT_EQ(out_b.rfind(prefix, 0), 0u) << out_b;
  std::string serial_a = out_a.substr(prefix.size(), 9), serial_b = out_b.substr(prefix.size(), 9);
  ASSERT_EQ(serial_a.back(), '\r');
  ASSERT_EQ(serial_a.find_first_not_of("0123456789abcdef"), 8u);
  unsigned long na = std::stoul(serial_a.substr(0, 8), nullptr, 16);
  unsigned long nb = std::stoul(serial_b.substr(0, 8), nullptr, 16);
  EXPECT_NE(na, nb);
  EXPECT_LE(nb - na, 8u);  // same second: differ by 1; a second boundary adds 8
  // An existing MSGID stays, unless NewMsgId asks for a fresh one.
  cMSG kept = Parse("\x01MSGID: 2:5020/1 00000001\rBody\r");
  EXPECT_NE(Written(kept).find("MSGID: 2:5020/1 00000001"), std::string::npos);
  kept.attr |= cMSG::NewMsgId;
  kept.fromAddr = FtnAddr::FromText("2:5020/5");
  EXPECT_NE(Written(kept).find("MSGID: 2:5020/5 "), std::string::npos);
}

// The old INTL is rewritten from the header addresses. FMPT is dropped because the sender point is
// now 0, and TOPT becomes 6. The MSGID value "x" is written as it stands.
TEST_F(ControlLinesTest, NormalizeFollowsTheHeader) {
  cMSG msg = Parse(
      "\x01INTL 1:2/3 2:5020/1\r\x01"
      "FMPT 4\r\x01TOPT 5\r\x01MSGID: x 1\rBody\r");
  msg.fromAddr.point = 0;  // the sender is now the node itself
  msg.toAddr = FtnAddr::FromText("3:4/5.6");
  std::string out = Written(msg);
  EXPECT_EQ(out, "\x01INTL 3:4/5 2:5020/1\r\x01TOPT 6\r\x01MSGID: x 1\rBody\r");
  // Missing FMPT/TOPT are appended for points; within one zone INTL only
  // with ForceINTL.
  cMSG plain = Parse("\x01MSGID: x 1\rBody\r");
  plain.fromAddr = FtnAddr::FromText("2:5020/1.7");
  plain.toAddr = FtnAddr::FromText("2:2/3.8");
  EXPECT_EQ(Written(plain),
            "\x01MSGID: x 1\r\x01"
            "FMPT 7\r\x01TOPT 8\rBody\r");
  // ForceINTL adds INTL even when both addresses share zone 2. New lines go after the existing
  // kludges.
  Cfg.ForceINTL = true;
  cMSG forced = Parse("\x01MSGID: x 1\rBody\r");
  forced.fromAddr = FtnAddr::FromText("2:5020/1");
  forced.toAddr = FtnAddr::FromText("2:2/3");
  EXPECT_EQ(Written(forced), "\x01MSGID: x 1\r\x01INTL 2:2/3 2:5020/1\rBody\r");
}

// The text form has no zone fields: netmail between two known zones is
// written with an INTL line, whatever "ForceINTL" says. NormalizeKludges on
// its own (what the Squish and JAM writer uses) adds it only when forced.
TEST_F(ControlLinesTest, InterZoneNetmailIsWrittenWithIntl) {
  const struct {
    const char* what;
    const char* text;
    const char* from;
    const char* to;
    const char* written;
  } cases[] = {
      {"inter-zone", "\x01MSGID: x 1\rBody\r", "2:5020/1", "1:261/1300",
       "\x01MSGID: x 1\r\x01INTL 1:261/1300 2:5020/1\rBody\r"},
      {"inter-zone points", "\x01MSGID: x 1\rBody\r", "2:5020/1.7", "1:261/1300.8",
       "\x01MSGID: x 1\r\x01INTL 1:261/1300 2:5020/1\r\x01"
       "FMPT 7\r\x01TOPT 8\rBody\r"},
      {"old INTL follows the header", "\x01INTL 2:5020/2 2:5020/1\r\x01MSGID: x 1\rBody\r",
       "2:5020/1", "1:261/1300", "\x01INTL 1:261/1300 2:5020/1\r\x01MSGID: x 1\rBody\r"},
      {"one zone", "\x01MSGID: x 1\rBody\r", "2:5020/1", "2:261/1300",
       "\x01MSGID: x 1\rBody\r"},
      {"unknown zone", "Body\r", "?:5020/1", "1:261/1300", nullptr},
      {"echomail", "AREA:TEST\r\x01MSGID: x 1\rBody\r", "2:5020/1", "1:261/1300",
       "AREA:TEST\r\x01MSGID: x 1\rBody\r"},
  };
  for (const auto& c : cases) {
    cMSG msg = Parse(c.text);
    msg.fromAddr = FtnAddr::FromText(c.from);
    msg.toAddr = FtnAddr::FromText(c.to);
    // WriteText works on msg itself, so a copy made before writing lets NormalizeKludges be
    // checked on the parsed state alone.
    cMSG normalized = msg;
    NormalizeKludges(normalized);
    const std::string out = Written(msg);
    if (c.written != nullptr) {
      // For example, the "old INTL" case replaces 2:5020/2 with the inter-zone destination
      // 1:261/1300 in the same place.
      EXPECT_EQ(out, c.written) << c.what;
    } else {
      EXPECT_EQ(out.find("INTL"), std::string::npos) << c.what << ": " << out;
    }
    const bool had_intl = std::string(c.text).find("INTL") != std::string::npos;
    bool normalized_intl = false;
    for (const Kludge& k : normalized.kludges)
      if (k.name && *k.name == kIntlName) normalized_intl = true;
    // NormalizeKludges, with ForceINTL left off, neither adds nor removes INTL: the result has one
    // only if the input had one.
    EXPECT_EQ(normalized_intl, had_intl) << c.what;
  }
}

// Only the last parenthesised address follows fromAddr, so "(the best)" stays.
TEST_F(ControlLinesTest, OriginLineFollowsTheSender) {
  cMSG msg = Parse("Hi\r--- \r * Origin: Home (the best) (2:5020/8)\r");
  msg.fromAddr = FtnAddr::FromText("2:5020/9.2");
  std::string out = Written(msg);
  EXPECT_NE(out.find("\r * Origin: Home (the best) (2:5020/9.2)\r"), std::string::npos) << out;
}

// The first tearline and the first origin line move to the front of the tail in that order, and
// later ones are dropped. Other lines keep their order, and without a tearline or origin the list
// is unchanged.
TEST_F(ControlLinesTest, TailOrderPutsTearlineAndOriginFirst) {
  cMSG msg;
  msg.vias.Add("\x01Via 2:5020/2 a");
  msg.vias.Add(" * Origin: o (2:5020/1)");
  msg.vias.Add("SEEN-BY: 1/1");
  msg.vias.Add("--- first");
  msg.vias.Add("--- second");
  msg.vias.Add(" * Origin: again (2:5020/1)");
  msg.fromAddr = FtnAddr::FromText("2:5020/1");
  NormalizeKludges(msg);
  EXPECT_EQ(Lines(msg.vias), (std::vector<std::string>{"---|first", "|* Origin: o (2:5020/1)",
                                                       "\x01Via|2:5020/2 a", "SEEN-BY:|1/1"}));
  cMSG none;
  none.vias.Add("\x01Via 2:5020/2 a");
  none.vias.Add("SEEN-BY: 1/1");
  NormalizeKludges(none);
  EXPECT_EQ(Lines(none.vias), (std::vector<std::string>{"\x01Via|2:5020/2 a", "SEEN-BY:|1/1"}));
}

// Parsing and then writing gives back the same bytes for each text, including empty lines in the
// body and the tail, with only the change noted below.
TEST_F(ControlLinesTest, ReadAndWriteKeepTheText) {
  const std::string texts[] = {
      "\x01MSGID: 2:5020/1 12345678\rHello\r\rWorld\r\r--- Tear\r * Origin: Home (2:5020/1)\r"
      "SEEN-BY: 5020/1\r\x01PATH: 5020/1\r",
      "\x01MSGID: 2:5020/1 12345678\r--- \r * Origin: Only tail (2:5020/1)\r",
      "\x01MSGID: 2:5020/1 12345678\r\rBody after empty line\r",
      "\x01MSGID: 2:5020/1 12345678\r\x01X-TAB\t\rBody\r",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    cMSG msg = Parse(text);
    std::string out = Written(msg);
    // "--- " loses its trailing blank when it is split into a line.
    std::string expected = text;
    if (auto p = expected.find("--- \r"); p != std::string::npos) expected.replace(p, 5, "---\r");
    EXPECT_EQ(out, expected);
  }
}

TEST_F(ControlLinesTest, BadInputIsReadSafely) {
  // Binary garbage, overlong lines, stray LF and SOH bytes: every byte up to
  // the NUL ends up somewhere, nothing is read past it.
  std::string garbage;
  // Starting at 1 keeps a 0 byte out, because it would end the C string early.
  for (int i = 1; i < 256; ++i) garbage += static_cast<char>(i);
  std::string long_line = "\x01X-LONG " + std::string(200000, 'a');
  const std::string texts[] = {
      garbage,
      long_line + "\rBody\r",
      long_line,
      "\x01",
      "\x01\r",
      "\r\r\r",
      "\r",
      "-",
      "--- ",
      "AREA:" + std::string(500, 'Z'),
      "\x01INTL " + std::string(100000, '9') + "\rx\r",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    cMSG msg = Parse(text);
    if (msg.body) {
      EXPECT_LE(msg.body->size(), text.size());
    }
    // Whatever the input, the area name never exceeds its 127-character field.
    EXPECT_EQ(msg.AreaName().size() <= 127, true);
  }
  // A 200000-character control line is kept whole as one kludge, and the body after it is still
  // found.
  cMSG longer = Parse(long_line + "\rBody\r");
  ASSERT_EQ(longer.kludges.Size(), 1u);
  EXPECT_EQ(longer.kludges.Last()->value->size(), 200000u);
  EXPECT_EQ(*longer.body, "Body\r");
}

// Calling AddVia twice keeps the other system's Via first and exactly one of ours after it. The
// dated form carries "@YYYYMMDD.HHMMSS.UTC" before the program name, and the classic form carries
// a date and "UTC+0300" from Cfg.UTC = 3.
TEST_F(ControlLinesTest, AddViaTwiceLeavesOneOfOurs) {
  for (bool new_via : {false, true}) {
    SCOPED_TRACE(new_via);
    Cfg.UseNewVia = new_via;
    Cfg.UTC = 3;
    cMSG msg = Parse("Body\r\x01Via 2:5020/9 other 2026\r");
    msg.toAddr = FtnAddr::FromText("2:5020/2");
    AddVia(msg);
    AddVia(msg);
    std::vector<std::string> lines = Lines(msg.vias);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "\x01Via|2:5020/9 other 2026");
    const std::string& ours = lines[1];
    const char* pattern =
        new_via ? "\x01Via\\|2:5020/1 @[0-9]{8}\\.[0-9]{6}\\.UTC Velkor 3\\.01/W32"
                : "\x01Via\\|2:5020/1 Velkor 3\\.01/W32 [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                  "[0-9]{2}:[0-9]{2}:[0-9]{2} UTC\\+0300";
    EXPECT_TRUE(std::regex_match(ours, std::regex(pattern))) << ours;
  }
}

// The stamp of the dated form is UTC (local time less the offset); the
// classic form carries local time and names the offset.
TEST_F(ControlLinesTest, ViaStampsFollowTheOffset) {
  // With TZ set to UTC, local time equals UTC, so the expected shift comes only from Cfg.UTC.
  setenv("TZ", "UTC", 1);
  tzset();
  for (bool new_via : {false, true}) {
    SCOPED_TRACE(new_via);
    Cfg.UseNewVia = new_via;
    Cfg.UTC = 3;
    cMSG msg;
    msg.toAddr = FtnAddr::FromText("2:5020/2");
    std::time_t before = std::time(nullptr);
    AddVia(msg);
    std::time_t after = std::time(nullptr);
    const std::string& value = *msg.vias.Last()->value;
    std::tm tm{};
    const char* rest =
        new_via ? strptime(value.c_str(), "2:5020/1 @%Y%m%d.%H%M%S", &tm)
                : strptime(value.c_str(), "2:5020/1 Velkor 3.01/W32 %d %b %Y %H:%M:%S", &tm);
    ASSERT_NE(rest, nullptr) << value;
    // timegm reads tm as UTC. The dated stamp must lie 3 hours before the calls, and the classic
    // stamp must lie inside them.
    std::time_t stamp = timegm(&tm);
    std::time_t shift = new_via ? 3 * 3600 : 0;
    EXPECT_GE(stamp, before - shift) << value;
    EXPECT_LE(stamp, after - shift) << value;
  }
}

// DeleteOurVia keeps a line if another program wrote it, if it names another node, or if it is not
// a Via line.
TEST_F(ControlLinesTest, AnotherSystemsViaIsNeverRemoved) {
  const char* others[] = {
      "\x01Via 2:5020/1 CrashMail II 1.7",            // our address, another program
      "\x01Via 2:5020/7 Velkor 3.01/W32 1 Jan 2026",  // the program at another node
      "\x01PATH: 2:5020/1 Velkor 3.01/W32",           // not a Via line
  };
  for (const char* line : others) {
    SCOPED_TRACE(line);
    cMSG msg;
    msg.toAddr = FtnAddr::FromText("2:5020/2");
    msg.vias.Add(line);
    DeleteOurVia(msg, msg.vias);
    EXPECT_EQ(msg.vias.Size(), 1u);
  }
  // Ours, but not the last line: left alone as well.
  cMSG msg;
  msg.toAddr = FtnAddr::FromText("2:5020/2");
  msg.vias.Add("\x01Via 2:5020/1 Velkor 3.01/W32 x");
  msg.vias.Add("\x01Via 2:5020/3 other");
  DeleteOurVia(msg, msg.vias);
  EXPECT_EQ(msg.vias.Size(), 2u);
  // Ours and last: removed, whatever the letter case of the name.
  msg.vias.Add("\x01VIA 2:5020/1 Velkor 3.01/W32 x");
  DeleteOurVia(msg, msg.vias);
  EXPECT_EQ(msg.vias.Size(), 2u);
}

// Our Via line skips the general reading of a tail line unless that is
// traced; either way the same line goes in, and the trace shows its split.
TEST_F(ControlLinesTest, AddViaGivesTheSameLineTracedOrNot) {
  // Digits are masked so that the two lines still compare equal when the clock moves between the
  // calls.
  auto shape = [](std::string text) {
    for (char& c : text)
      if (c >= '0' && c <= '9') c = '#';  // the clock may tick between the two
    return text;
  };
  for (const bool new_via : {false, true}) {
    SCOPED_TRACE(new_via ? "UseNewVia" : "old Via");
    Cfg.UseNewVia = new_via;
    Cfg.UTC = -3;
    cMSG quiet, traced;
    quiet.toAddr = traced.toAddr = FtnAddr::FromText("2:5020/2");
    AddVia(quiet);
    std::string screen;
    {
      // LogCapture(9) turns on tracing, and its screen text must show the "Split Via." trace.
      LogCapture capture(9);
      AddVia(traced);
      screen = capture.Screen();
    }
    ASSERT_EQ(quiet.vias.Size(), 1u);
    ASSERT_EQ(traced.vias.Size(), 1u);
    const Kludge& a = *quiet.vias.Last();
    const Kludge& b = *traced.vias.Last();
    EXPECT_EQ(a.name, std::optional<std::string>("\x01Via"));
    EXPECT_EQ(a.name, b.name);
    ASSERT_TRUE(a.value && b.value);
    EXPECT_EQ(shape(*a.value), shape(*b.value));
    EXPECT_EQ(a.value->rfind("2:5020/1 ", 0), 0u) << *a.value;
    EXPECT_NE(screen.find("Split Via."), std::string::npos) << screen;
  }
}

TEST_F(ControlLinesTest, AddViaUsesTheAkaForTheDestination) {
  std::string error;
  ASSERT_TRUE(AddAka(FtnAddr::FromText("1:100/5"), FtnAddr::FromText("1:*/*"), &error)) << error;
  cMSG msg;
  msg.toAddr = FtnAddr::FromText("1:2/3");
  Cfg.UTC = 0;
  AddVia(msg);
  ASSERT_EQ(msg.vias.Size(), 1u);
  EXPECT_EQ(msg.vias.Last()->value->rfind("1:100/5 Velkor 3.01/W32 ", 0), 0u);
  EXPECT_NE(msg.vias.Last()->value->find(" UTC+0000"), std::string::npos);
}

// Writes to unbuffered /dev/full fail at once, and WriteText then returns 0.
TEST_F(ControlLinesTest, WriteTextReportsFailure) {
  cMSG msg = Parse("\x01MSGID: x 1\rBody\r");
  std::FILE* f = std::fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  std::setvbuf(f, nullptr, _IONBF, 0);
  EXPECT_EQ(WriteText(msg, f), 0);
  std::fclose(f);
}

}  // namespace
