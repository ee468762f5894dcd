// The values of the template macros.
#include "compose/macros.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "compose/rule_settings.h"
#include "compose/template.h"
#include "compose_fixture.h"

namespace {

// Expand binds the one message as both msg and newMsg, so a macro reads the sample whether it
// takes the processed message or the made one.
class MacroTest : public ComposeTest {
 protected:
  // The expansion of text against msg (as msg and newMsg) and rule.
  static std::string Expand(const std::string& text, const cMSG* msg,
                            const RuleSettings* rule = nullptr) {
    // A new Template for each call keeps the output of one expansion out of the next.
    Template tpl;
    tpl.msg = msg;
    tpl.newMsg = msg;
    tpl.rule = rule;
    tpl.ExpandLine(text);
    return tpl.output;
  }
};

// Each entry must be found by its own name as that same entry, so a second entry with an equal
// name would fail here. The lookup ignores case, and a name's prefix does not match: "MsgHead"
// finds nothing.
TEST_F(MacroTest, TableHoldsEveryMacroOnce) {
  // Adding or removing a macro means changing this count.
  EXPECT_EQ(MacroTable.size(), 32u);
  for (const Macro& m : MacroTable) {
    EXPECT_EQ(FindMacro(m.name), &m) << m.name;
    EXPECT_NE(m.value, nullptr) << m.name;
  }
  EXPECT_EQ(FindMacro("msgheader"), FindMacro("MsgHeader"));
  EXPECT_EQ(FindMacro("MSGNORIGIN"), FindMacro("MsgNOrigin"));
  EXPECT_EQ(FindMacro("MsgHead"), nullptr);
}

// A case's change edits a fresh copy of the sample before the text is expanded.
struct MsgCase {
  const char* name;
  std::function<void(cMSG&)> change;  // applied to the sample message
  const char* text;
  const char* expected;
};

// The sample body "Line1\rLine2\r" gives size 12 (5 + 1 + 5 + 1 bytes) and 2 lines.
TEST_F(MacroTest, MessageMacros) {
  auto none = [](cMSG&) {};
  const MsgCase cases[] = {
      {"names", none, "@FromName|@ToName|@Subject", "John Smith|Ann|Test subj"},
      {"addresses", none, "@FromAddr @ToAddr", "2:5020/1.5 2:5020/2"},
      {"header", none, "@MsgHeader",
       "From: John Smith (2:5020/1.5)\nTo  : Ann (2:5020/2)\nSubj: Test subj\n"
       "Date: 05 Mar 99  18:04:33\nAttr: Pvt Loc"},
      {"attr", none, "@MsgAttr", "Pvt Loc"},
      {"date", none, "@MsgDate", "05 Mar 99  18:04:33"},
      {"size and lines", none, "@MsgSize/@MsgLines", "12/2"},
      {"no body", [](cMSG& m) { m.body.reset(); }, "[@MsgBody] @MsgSize/@MsgLines", "[] 0/0"},
      {"area of netmail", none, "@MsgAreaName", "Unknown"},
      {"area of echomail",
       [](cMSG& m) {
         // Both the Echomail flag and the area name are set; the netmail case above shows
         // "Unknown".
         m.attr |= cMSG::Echomail;
         m.SetAreaName("SU.GENERAL");
       },
       "@MsgAreaName", "SU.GENERAL"},
      {"routed via", [](cMSG& m) { m.SetRoutedVia("2:5020/0"); }, "[@MsgRoutedVia]", "[2:5020/0]"},
      {"routed via unset", none, "[@MsgRoutedVia]", "[]"},
      {"msgid and reply", none, "@MsgID|@MsgReply", "2:5020/1.5 12345678|2:5020/2 87654321"},
      {"msgid name ignores case",
       [](cMSG& m) {
         // The kludge name is lower case here, yet it still matches MSGID.
         m.kludges.Clear();
         m.kludges.Add("\x01msgid: 1:2/3 abcdef01");
       },
       "@MsgID", "1:2/3 abcdef01"},
      {"msgid without value",
       [](cMSG& m) {
         // The valueless MSGID line is found first and gives "Unknown"; the search does not go on
         // to the tail line that has a value.
         m.kludges.Clear();
         m.kludges.Add("\x01MSGID:");
         m.vias.Add("\x01MSGID: 9:9/9 00000001");
       },
       "@MsgID", "Unknown"},
      {"msgid only among tail lines",
       [](cMSG& m) {
         // Tail lines are searched too: REPLY is found among them even with the control lines
         // cleared.
         m.kludges.Clear();
         m.vias.Add("\x01REPLY: 9:9/9 00000002");
       },
       "@MsgID|@MsgReply", "Unknown|9:9/9 00000002"},
      {"msgid of a deleted line",
       [](cMSG& m) { m.kludges.lines().front().Set(std::nullopt, std::nullopt); }, "@MsgID",
       "Unknown"},
      {"origin and tearline", none, "@MsgOrigin|@MsgTearline",
       " + Origin: Home sweet home (2:5020/1.5)|-+- GoldED 3.0"},
      {"new origin and tearline", none, "@MsgNOrigin|@MsgNTearline",
       " * Origin: Home sweet home (2:5020/1.5)|--- GoldED 3.0"},
      {"no tail lines", [](cMSG& m) { m.vias.Clear(); },
       "[@MsgOrigin][@MsgTearline]@MsgNOrigin|@MsgNTearline",
       "[][] * Origin: Default Velkor origin. (2:5020/1.5)|--- Velkor 3.01/W32"},
      {"bare tearline",
       [](cMSG& m) {
         m.vias.Clear();
         m.vias.Add("---");
       },
       "@MsgTearline|@MsgNTearline", "-+-|---"},
      {"tearline name is exact case",
       [](cMSG& m) {
         m.vias.Clear();
         m.vias.Add("---x text");
       },
       "[@MsgTearline]", "[]"},
      {"control lines come before tail lines",
       [](cMSG& m) {
         m.kludges.Add(" * Origin: Early (1:1/1)");
         m.kludges.Add("--- First");
       },
       "@MsgOrigin|@MsgTearline", " + Origin: Early (1:1/1)|-+- First"},
      {"loops with the global loop string",
       [](cMSG& m) {
         m.vias.Add("\x01Via 2:5020/1 HUB 1");
         m.kludges.Add("\x01VIA 2:5020/1 HUB 2");
         m.vias.Add("\x01Via 2:5020/9 other");
       },
       "@MsgLoops", "2"},
  };
  // The global loop string applies to every case, but only the loops case has Via lines that
  // contain it. That case counts two: "Via" and "VIA" both match, in tail and control lines, while
  // the third Via line names no "HUB".
  Cfg.LoopStr = "HUB";
  for (const MsgCase& c : cases) {
    // Each case starts from its own copy, so no change carries into the next case.
    cMSG m = SampleMessage();
    c.change(m);
    EXPECT_EQ(Expand(c.text, &m), c.expected) << c.name;
  }
}

// With no message every message macro shows "Unknown", but size and line count show 0.
TEST_F(MacroTest, MessageMacrosWithoutMessage) {
  const char* unknown[] = {
      "ToName",      "FromName",     "Subject",    "MsgHeader",    "MsgKludges",    "MsgVias",
      "MsgAttr",     "FromAddr",     "ToAddr",     "MsgBody",      "MsgDate",       "MsgAge",
      "MsgOrigin",   "MsgTearline",  "MsgNOrigin", "MsgNTearline", "MsgAttachSize", "MsgLoops",
      "MsgAreaName", "MsgRoutedVia", "MsgID",      "MsgReply"};
  for (const char* name : unknown)
    EXPECT_EQ(Expand(std::string("@") + name, nullptr), "Unknown") << name;
  EXPECT_EQ(Expand("@MsgSize/@MsgLines", nullptr), "0/0");
}

// Control lines keep their text with the leading \x01 shown as '@', and "AREA:" lines pass
// unchanged. Tail lines show SEEN-BY as "SEEN+BY". Origin and tearline are left out, and lines are
// joined by "\n" with none after the last.
TEST_F(MacroTest, LineListsLeaveNoControlOrTailLines) {
  cMSG m = SampleMessage();
  m.kludges.Add("AREA:NET.TEST");
  m.kludges.Add("\x01NOVALUE");
  EXPECT_EQ(Expand("@MsgKludges", &m),
            "@MSGID: 2:5020/1.5 12345678\n@REPLY: 2:5020/2 87654321\nAREA:NET.TEST\n@NOVALUE");
  EXPECT_EQ(Expand("@MsgVias", &m), "SEEN+BY: 5020/1 2\n@PATH: 5020/1");

  // A left-out line at the end still counts as a following line.
  cMSG t;
  t.vias.Add("SEEN-BY: 1/1");
  t.vias.Add(" * Origin: Last (1:1/1)");
  EXPECT_EQ(Expand("@MsgVias", &t), "SEEN+BY: 1/1\n");
  cMSG empty;
  // A message with no control lines gives an empty expansion, not "Unknown".
  EXPECT_EQ(Expand("[@MsgKludges]", &empty), "[]");

  // Neither list may show a raw \x01, an unchanged SEEN-BY, an origin or a tearline.
  for (const char* text : {"@MsgKludges", "@MsgVias"}) {
    std::string out = Expand(text, &m);
    EXPECT_EQ(out.find('\x01'), std::string::npos) << text;
    EXPECT_EQ(out.find("SEEN-BY"), std::string::npos) << text;
    EXPECT_EQ(out.find("Origin"), std::string::npos) << text;
    EXPECT_EQ(out.find("---"), std::string::npos) << text;
  }
}

// A body of nullopt stands for a message with no body at all.
struct BodyCase {
  std::optional<std::string> body;
  const char* expected;
};

// One trailing line end is removed. A lone CR stays, while a CR next to an LF, on either side, is
// dropped. A body of just "\r" gives "".
TEST_F(MacroTest, MsgBodyLineEnds) {
  const BodyCase cases[] = {
      {"a\rb\r", "a\rb"},      // CR alone stays; the last line end goes
      {"a\r\nb\r\n", "a\nb"},  // CR next to LF is left out
      {"a\n\rb", "a\nb"},      // also after the LF
      {"a\r\rb\n", "a\r\rb"}, {"one line", "one line"}, {"\r", ""}, {"", ""}, {std::nullopt, ""},
  };
  for (const BodyCase& c : cases) {
    cMSG m = SampleMessage();
    m.body = c.body;
    EXPECT_EQ(Expand("@MsgBody", &m), c.expected) << (c.body ? *c.body : "(none)");
  }
  // Only the body's own line end is taken, never text before the macro.
  cMSG m = SampleMessage();
  m.SetBody("");
  // The "\n" written before the macro stays, though the body is empty.
  EXPECT_EQ(Expand("x\n@MsgBody", &m), "x\n");
}

// A value set in the rule wins. A rule with nothing set, or no rule, falls back to Cfg, and "NA"
// is shown when neither has a value.
TEST_F(MacroTest, RuleValuesWinOverGlobalOnes) {
  RuleSettings rule;
  rule.MaxAge = 10;
  rule.MaxAttachSize = 2000;
  RuleSettings bare;
  cMSG m = SampleMessage();

  EXPECT_EQ(Expand("@MaxAge/@MaxAttachSize", &m, &rule), "10/2000");
  EXPECT_EQ(Expand("@MaxAge/@MaxAttachSize", &m, &bare), "NA/NA");
  EXPECT_EQ(Expand("@MaxAge/@MaxAttachSize", &m), "NA/NA");
  Cfg.MaxAge = 5;
  Cfg.MaxAttachSize = 1000;
  EXPECT_EQ(Expand("@MaxAge/@MaxAttachSize", &m, &rule), "10/2000");
  EXPECT_EQ(Expand("@MaxAge/@MaxAttachSize", &m, &bare), "5/1000");
  // Without a message the limits still come from Cfg.
  EXPECT_EQ(Expand("@MaxAge/@MaxAttachSize", nullptr), "5/1000");

  // The rule's "NODE" matches two of these Via lines. The bare rule counts 0 until Cfg.LoopStr is
  // set to "HUB", after which it counts 1. The rule's own string still wins.
  m.vias.Add("\x01Via 2:5020/1 HUB");
  m.vias.Add("\x01Via 2:5020/2 NODE");
  m.vias.Add("\x01Via 2:5020/3 NODE");
  RuleSettings loops;
  loops.LoopStr = "NODE";
  EXPECT_EQ(Expand("@MsgLoops", &m, &loops), "2");
  EXPECT_EQ(Expand("@MsgLoops", &m, &bare), "0");  // no loop string at all
  Cfg.LoopStr = "HUB";
  EXPECT_EQ(Expand("@MsgLoops", &m, &bare), "1");
  EXPECT_EQ(Expand("@MsgLoops", &m, &loops), "2");
}

TEST_F(MacroTest, OwnAddressMacros) {
  std::string error;
  ASSERT_TRUE(SetMainAddress(FtnAddr::FromText("2:5020/1"), &error)) << error;
  ASSERT_TRUE(AddAka(FtnAddr::FromText("1:1/1"), FtnAddr::FromText("1:*/*"), &error)) << error;

  Template tpl;
  cMSG processed = SampleMessage();
  cMSG made;
  made.toAddr = FtnAddr::FromText("1:2/3");
  made.fromAddr = FtnAddr::FromText("1:1/1.7");
  tpl.msg = &processed;
  tpl.newMsg = &made;
  tpl.ExpandLine("@MyAddr|@Origin");
  EXPECT_EQ(tpl.output, "1:1/1| * Origin:  (1:1/1.7)");

  // With the sample as both messages (zone 2), the main address 2:5020/1 is chosen. The origin
  // carries the sample's fromAddr 2:5020/1.5, and with no message @MyAddr is still the main
  // address.
  Cfg.Origin = "Velkor test node";
  EXPECT_EQ(Expand("@MyAddr|@Origin", &processed),
            "2:5020/1| * Origin: Velkor test node (2:5020/1.5)");
  EXPECT_EQ(Expand("@MyAddr", nullptr), "2:5020/1");
}

// By default the sysop name is empty and the tearline is "Velkor 3.01/W32". Either way "--- " goes
// before the tearline text.
TEST_F(MacroTest, SettingsMacros) {
  cMSG m = SampleMessage();
  EXPECT_EQ(Expand("[@Sysop]|@Tearline", &m), "[]|--- Velkor 3.01/W32");
  Cfg.SysopName = "Ivan Petrov";
  Cfg.Tearline = "My tear";
  EXPECT_EQ(Expand("[@Sysop]|@Tearline", &m), "[Ivan Petrov]|--- My tear");
}

// The age is in whole days, rounded down: 3 days plus 100 seconds gives 3. A date in the future,
// or a date of 0, gives 0.
TEST_F(MacroTest, DatesAndAge) {
  cMSG m = SampleMessage();
  m.date = std::time(nullptr) - 3 * 86400 - 100;
  EXPECT_EQ(Expand("@MsgAge", &m), "3");
  m.date = std::time(nullptr) + 86400 * 5;
  EXPECT_EQ(Expand("@MsgAge", &m), "0");
  m.date = 0;
  EXPECT_EQ(Expand("@MsgAge", &m), "0");

  // @Date has a four-digit year and one space before the time, unlike @MsgDate's "05 Mar 99
  // 18:04:33".
  std::string now = Expand("@Date", &m);
  EXPECT_TRUE(std::regex_match(
      now, std::regex(R"(\d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} )"
                      R"(\d\d:\d\d:\d\d)")))
      << now;
}

// The subject names the attached file, and its size is read from the file inbound. The rule's
// FileInbound is used only for the expansion that gets the rule.
TEST_F(MacroTest, MsgAttachSizeUsesTheRulesFileInbound) {
  std::string global = tmp_ / "global/";
  std::string own = tmp_ / "own/";
  WriteFile(global + "A.ZIP", "12345");
  WriteFile(own + "A.ZIP", "1234567");
  Cfg.FileInbound = global;
  RuleSettings rule;
  rule.FileInbound = own;
  cMSG m = SampleMessage();
  m.attr |= cMSG::Att;
  m.SetSubject("A.ZIP");
  EXPECT_EQ(Expand("@MsgAttachSize", &m), "5");
  EXPECT_EQ(Expand("@MsgAttachSize", &m, &rule), "7");
  EXPECT_EQ(Expand("@MsgAttachSize", &m), "5");  // the global one is back
  m.SetSubject("MISSING.ZIP");
  EXPECT_EQ(Expand("@MsgAttachSize", &m), "0");
  // A missing file gives 0, and so does an empty subject.
  m.SetSubject("");
  EXPECT_EQ(Expand("@MsgAttachSize", &m), "0");  // no names: -1 is shown as 0
}

// No nodelists give an empty value.
TEST_F(MacroTest, NodelistsMacro) {
  cMSG m = SampleMessage();
  EXPECT_EQ(Expand("[@Nodelists]", &m), "[]");

  std::string error;
  std::string first;
  // Each name is 40 + 60 + 1 + 3 + 4 = 108 characters. The 40 names come to over 4320 characters
  // with separators, so the list exceeds 4096 and the value is cut to 4095 characters. It still
  // starts with the first name and ", ".
  for (int i = 0; i < 40; ++i) {
    std::string name = "nodelist_with_a_rather_long_name_number_" + std::string(60, 'n') + "_" +
                       std::to_string(100 + i) + ".txt";
    if (i == 0) first = name;
    WriteFile(tmp_ / name, ";A test\r\n");
    ASSERT_EQ(NodeLists::Add(tmp_ / name, -3, &error), 0) << error;
  }
  ASSERT_GT(NodeLists::NameList().size(), 4096u);
  std::string out = Expand("@Nodelists", &m);
  EXPECT_EQ(out.size(), 4095u);
  EXPECT_EQ(out.rfind(first + ", ", 0), 0u);
}

}  // namespace
