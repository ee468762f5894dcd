// Configuration errors of the rule blocks ("ScanDir:", masks, "Action:"),
// reported by the real binary: the three-line report with the caret where
// the reader stood, and exit status 255.
#include <gtest/gtest.h>

#include "support/file_util.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

// Expected standard output opens with this banner; the report follows after one more blank line,
// which the expectation below adds.
const std::string kBanner = "\nVelkor 3.01/W32  Copyright (c) the Velkor developers\n";
// Shared message for the cases where the reader refuses a token without a more specific message.
const std::string kSyntax = "Syntax error. Please, refer to documentation.";

// One configuration case: the test writes the prelude and then the line into velkor.cfg, and
// expects the report to name the line's position, show the line, and put the caret and message
// under it.
struct ErrorCase {
  std::string prelude;      // lines before the failing one
  std::string line;         // the failing line
  // The caret column is the length of this prefix. For example, "Mask: * $" is 9 characters long,
  // so the report has nine spaces and then "^ ". An empty prefix puts the caret one past the
  // line's last character.
  std::string caret_after;  // the caret stands after this prefix of line; "" = line end
  std::string message;
};

// gtest uses this to print a parameter when a case fails; printing only the failing line is enough
// to pick out the case in the tables.
std::ostream& operator<<(std::ostream& os, const ErrorCase& c) {
  return os << c.line;
}

// Holds no state of its own; each instantiation below supplies a list of ErrorCase values.
class RulesConfigErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RulesConfigErrorTest, ReportsWithCaretAndStops) {
  const ErrorCase& c = GetParam();
  TempDir dir;
  // Creates the "net" directory with a file in it, so cases that name "net" as a base find an
  // existing directory and reach their own check.
  WriteFile(dir / "net/1.MSG", std::string(190, '\0'));
  WriteFile(dir / "t.tpl", "text\n");
  WriteFile(dir / "bad.chr", "0x80 0x41\n300 5\n");
  std::string big;
  // Writes 257 lines with values that cycle through 1..255. For example, i = 254 gives 255, i =
  // 255 gives 1 again, and i = 256 gives 2. The Recode case expects this map to be refused as too
  // big.
  for (int i = 0; i < 257; ++i) big += std::to_string(1 + i % 255) + " 7\n";
  WriteFile(dir / "big.chr", big);
  // Gives the 73-character MoveAttach case an existing directory, so it is refused for its length
  // rather than for a missing target.
  WriteFile(dir / std::string(73, 'd') + "/.keep", "");
  // The case line ends with a newline and an Address line follows it; the report must still name
  // the case line.
  WriteFile(dir / "velkor.cfg", c.prelude + c.line + "\n" + "Address: 2:5020/1\n");
  int line_number = 1;
  for (char ch : c.prelude) line_number += ch == '\n';
  // Checks the table itself before running: the caret prefix must really start the line, or the
  // expected caret column would be meaningless.
  ASSERT_EQ(c.line.compare(0, c.caret_after.size(), c.caret_after), 0) << "bad case";
  // With an empty prefix, a line such as "Action: Hold" of length 12 puts the caret at column 12,
  // just past its end.
  const std::size_t caret = c.caret_after.empty() ? c.line.size() : c.caret_after.size();

  // Runs the binary without arguments in the temporary directory that holds velkor.cfg and the
  // helper files.
  RunResult r = RunVelkor({}, {dir.path(), {}});
  EXPECT_EQ(r.status, 255);
  // The whole of standard output is compared exactly. A message with a newline, such as the
  // missing-directory message, starts after the caret and continues on the next line.
  EXPECT_EQ(r.out, kBanner + "\nError in 'velkor.cfg' Line: " + std::to_string(line_number) + "\n" +
                       c.line + "\n" + std::string(caret, ' ') + "^ " + c.message + "\n");
}

// Opens a block, so mask lines are accepted.
const std::string kBlock = "ScanDir: \"net\"\n";
// Adds a mask to the block, so Action lines get past "Action without Mask." and reach their own
// checks.
const std::string kMasked = kBlock + "Mask: * * * * * *\n";
// With a timestamp file set, schedules after ScanDir get past the timestamp check and reach the
// hour, minute and day checks.
const std::string kStamp = "TimeStampFile: \"v.ts\"\n";

// Cases for the ScanDir statement: a missing base, repeated or unsupported options, schedules and
// their number ranges, and a base name without quotes.
INSTANTIATE_TEST_SUITE_P(
    ScanDir, RulesConfigErrorTest,
    ::testing::Values(
        ErrorCase{"", "ScanDir: \"nothere\" Renumber", "ScanDir: \"nothere\"",
                  "Unable to open message base.\ndirectory 'nothere' does not exist: create it or "
                  "add CreateMissingBase"},
        ErrorCase{"", "ScanDir: \"net\" Renumber Renumber Flag \"f\"",
                  "ScanDir: \"net\" Renumber Renumber", "Renumber for this base already set."},
        ErrorCase{"Outbound: \"out\"\n", "ScanDir: \"net\" Unpack Renumber Unpack", "",
                  "Unpack for this base already set."},
        ErrorCase{"", "ScanDir: \"net\" Unpack Renumber", "ScanDir: \"net\" Unpack",
                  "Outbound directory not specified."},
        // The schedule is complete when the token after it is seen.
        ErrorCase{"", "ScanDir: \"net\" Daily 02:00 Renumber", "",
                  "You can't set scanning time without Timestamp File."},
        ErrorCase{"", "ScanDir: \"net\" Weekly", "",
                  "You can't set scanning time without Timestamp File."},
        // A number is checked at once; the reader stands past the character after it.
        ErrorCase{kStamp, "ScanDir: \"net\" Daily 24:00",
                  "ScanDir: \"net\" Daily 24:", "Hour should be between 00 and 23"},
        ErrorCase{kStamp, "ScanDir: \"net\" Daily 01:00-24:00",
                  "ScanDir: \"net\" Daily 01:00-24:", "Hour should be between 00 and 23"},
        ErrorCase{kStamp, "ScanDir: \"net\" Daily 23:60 Renumber", "ScanDir: \"net\" Daily 23:60 ",
                  "Minutes should be between 00 and 59"},
        ErrorCase{kStamp, "ScanDir: \"net\" Daily P.00:00 Renumber",
                  "ScanDir: \"net\" Daily P.00:00 ",
                  "Time of pereodical event should be between 00:01 and 23:59"},
        ErrorCase{kStamp, "ScanDir: \"net\" Weekly 7 Renumber", "ScanDir: \"net\" Weekly 7 ",
                  "Day of week should be between 0 and 6"},
        ErrorCase{kStamp, "ScanDir: \"net\" Weekly 1-7 Renumber", "ScanDir: \"net\" Weekly 1-7 ",
                  "Day of week should be between 0 and 6"},
        // "Flag" comes last.
        ErrorCase{"", "ScanDir: \"net\" Flag \"f\" Renumber", "", kSyntax},
        ErrorCase{"", "ScanDir: \"net\" Hold", "", kSyntax},
        ErrorCase{"", "ScanDir: net", "ScanDir: n", kSyntax}));

// The first three mask cases have no ScanDir before them. The rest follow kBlock and fail on an
// address, a flag, a loop count or a parameter above 65535.
INSTANTIATE_TEST_SUITE_P(
    Masks, RulesConfigErrorTest,
    ::testing::Values(
        ErrorCase{"", "Mask: * * * * * *", "Mask:", "'Mask:' without 'ScanDir:'"},
        ErrorCase{"", "*KludgeMask: \"MSGID\" * *",
                  "*KludgeMask:", "'KludgeMask:' without 'ScanDir:'"},
        ErrorCase{"", "+BodyMask: * * *", "+BodyMask:", "'BodyMask:' without 'ScanDir:'"},
        ErrorCase{kBlock, "Mask: * $ * * * *", "Mask: * $", "Invalid 'From' Address."},
        ErrorCase{kBlock, "Mask: * * * % * *", "Mask: * * * % *", "Invalid 'To' Address."},
        ErrorCase{kBlock, "Mask: * * * # * *", "Mask: * * * #",
                  "You can't use '#' mask without nodelist."},
        ErrorCase{kBlock, "Mask: * * * 2:5020/1.& * *", "Mask: * * * 2:5020/1.&",
                  "You can't use '&' mask without nodelist."},
        ErrorCase{kBlock, "Mask: * * * * * 2k3 p", "Mask: * * * * * 2k3 ",
                  "Only one loop count should be in mask."},
        ErrorCase{kBlock, "Mask: * * * * * aA", "",
                  "Not one (global or local) MaxAttachSize is not defined."},
        ErrorCase{kBlock, "Mask: * * * * * -gk", "Mask: * * * * * -g",
                  "Not one (global or local) MaxAge is not defined."},
        ErrorCase{kBlock, "Mask: * * * * * aw", "", kSyntax},
        ErrorCase{kBlock, "Mask: * * * * \"s\"", "", kSyntax},
        ErrorCase{kBlock, "KludgeMask: \"Via\" * !70000", "", "Parameter shoul be less that 65535"},
        ErrorCase{kBlock, "BodyMask: * 65536 *", "BodyMask: * 65536 ",
                  "Parameter shoul be less that 65535"}));

// The first three cases reach "Action without Mask." in three ways: with no block at all, in a
// block with no mask, and in a new block that follows a completed one, which shows that a new
// ScanDir clears the earlier mask.
INSTANTIATE_TEST_SUITE_P(
    Actions, RulesConfigErrorTest,
    ::testing::Values(
        ErrorCase{"", "Action: Delete", "Action:", "Action without Mask."},
        ErrorCase{kBlock, "Action: Delete", "Action:", "Action without Mask."},
        ErrorCase{kMasked + "Action: Delete\n" + kBlock, "Action: Delete",
                  "Action:", "Action without Mask."},
        ErrorCase{kMasked, "Action: Move \"nothere\" [Daily ]", "Action: Move \"nothere\"",
                  "Invalid message base name.\ndirectory 'nothere' does not exist: create it or "
                  "add CreateMissingBase"},
        ErrorCase{kMasked, "Action: Copy \"nothere\"", "",
                  "Invalid message base name.\ndirectory 'nothere' does not exist: create it or "
                  "add CreateMissingBase"},
        ErrorCase{kMasked, "Action: Rewrite * * * !2:5020/1 * *",
                  "Action: Rewrite * * * !2:5020/1 *", "Invalid 'To' Address."},
        ErrorCase{kMasked, "Action: Rewrite * # * * * *", "Action: Rewrite * #",
                  "Invalid 'From' Address."},
        ErrorCase{kMasked, "Action: Rewrite * * * * * +g", "",
                  "You can use 'g' flag only in 'Mask:'."},
        ErrorCase{kMasked, "Action: Rewrite * * * * * k-x p", "Action: Rewrite * * * * * k-x",
                  "You can use 'x' flag only in 'Mask:'."},
        ErrorCase{kMasked, "Action: Rewrite * * * * * 3 k", "Action: Rewrite * * * * * 3 ",
                  "You can use 'loop flag' flag only in 'Mask:'."},
        // NewMsg reads its template and base when the line is complete.
        ErrorCase{kMasked, "Action: NewMsg \"none.tpl\" \"net\" * * * * * *", "",
                  "Template file is not accesible."},
        ErrorCase{kMasked, "Action: NewMsg \"t.tpl\" \"nothere\" * * * * * * [Daily ]", "",
                  "Invalid message base name.\ndirectory 'nothere' does not exist: create it or "
                  "add CreateMissingBase"},
        ErrorCase{kMasked, "Action: NewMsg \"t.tpl\" \"net\" * $ * * * +e", "",
                  "You can use 'e' flag only in 'Mask:'."},
        ErrorCase{kMasked, "Action: AddNote \"none.tpl\" [Daily ]", "Action: AddNote \"none.tpl\"",
                  "Template file is not accesible."},
        ErrorCase{kMasked, "Action: WriteFile \"none.tpl\" \"out.txt\"", "",
                  "Template file is not accesible."},
        ErrorCase{kMasked, "Action: AppendToFile \"none.tpl\" \"out.txt\"", "",
                  "Template file is not accesible."},
        ErrorCase{kMasked, "Action: Call \"none.tpl\" \"o.txt\" \"cat o.txt\"", "",
                  "Template file is not accesible."},
        ErrorCase{"ScanDir: @BeforeRoute\nMask: * * * * * *\n", "Action: Route Crash 2:5020/2", "",
                  "You can not use the Action Route in 'ScanDir: @AfterRoute|@BeforeRoute'"},
        ErrorCase{kMasked, "Action: Route Hold *", "", "Invalid routing address."},
        ErrorCase{kMasked, "Action: Route Hold !2:5020/1", "", "Invalid routing address."},
        ErrorCase{kMasked, "Action: Poll Normal #", "", "Invalid poll address."},
        ErrorCase{kMasked, "Action: Route Crash %.1", "", kSyntax},
        ErrorCase{kMasked, "Action: Route Fast %", "Action: Route F", kSyntax},
        ErrorCase{kMasked, "Action: ChangePath \"" + std::string(73, 'p') + "\"", "",
                  "New path too long"},
        ErrorCase{kMasked, "Action: MoveAttach \"" + std::string(73, 'd') + "\"", "",
                  "New path too long"},
        ErrorCase{kMasked, "Action: MoveAttach \"nodir\"", "", "Target directory not found."},
        ErrorCase{kMasked, "Action: CopyAttach \"nodir\"", "", "Target directory not found."},
        ErrorCase{kMasked, "Action: Split 0", "",
                  "Parameter 'Lines' should be positive integer between 1 and 65535"},
        ErrorCase{kMasked, "Action: Split 65536 [Daily ]", "Action: Split 65536 ",
                  "Parameter 'Lines' should be positive integer between 1 and 65535"},
        ErrorCase{kMasked, "Action: Recode \"none.chr\"", "", "Unable to open file"},
        ErrorCase{kMasked, "Action: Recode \"bad.chr\"", "", "bad.chr: Error in line 2."},
        ErrorCase{kMasked, "Action: Recode \"big.chr\"", "", "Char map table \"big.chr\" is big"},
        ErrorCase{kMasked, "Action: Display \"x\" [Daily 25:00]",
                  "Action: Display \"x\" [Daily 25:", "Hour should be between 00 and 23"},
        ErrorCase{kMasked, "Action: Display \"x\" [Daily 10:00", "", kSyntax},
        ErrorCase{kMasked, "Action: Display \"x\" [Daily ] [Weekly ]",
                  "Action: Display \"x\" [Daily ] [", kSyntax},
        // A keyword stands alone: "Daily]" is no keyword.
        ErrorCase{kMasked, "Action: Display \"x\" [Daily]", "Action: Display \"x\" [D", kSyntax},
        ErrorCase{kMasked, "Action: Hold", "Action: Hold", kSyntax}));

// What the table refuses at one more character is accepted at the limit.
TEST(RulesConfigLimitsTest, LimitsAreAccepted) {
  // Uses the values just below those the tables refuse: paths of 72 characters against 73, a
  // parameter of 65535 against 65536 and 70000, 23:59, and p.00:01.
  TempDir dir;
  WriteFile(dir / "net/.keep", "");
  WriteFile(dir / "out/.keep", "");  // routing needs an outbound
  // An existing 72-character directory, so the MoveAttach and CopyAttach lines below find their
  // target.
  WriteFile(dir / std::string(72, 'd') + "/.keep", "");
  // All limits go into one file. A single clean run shows that each of them is accepted, because
  // any refused line would stop the run with a report.
  WriteFile(dir / "velkor.cfg",
            "Address: 2:5020/1\n"
            "Outbound: \"out\"\n"
            "ScanDir: \"net\"\n"
            "KludgeMask: \"Via\" * !65535\n"
            "Action: ChangePath \"" +
                std::string(72, 'p') +
                "\"\n"
                "Action: MoveAttach \"" +
                std::string(72, 'd') +
                "\"\n"
                "Action: CopyAttach \"" +
                std::string(72, 'd') +
                "\"\n"
                "Action: Split 65535 [Daily 23:59]\n"
                "Action: Route Crash %\n"
                "Action: Route Hold %.0\n"
                "Action: Rewrite * * * * * +k [Daily p.00:01]\n"
                // A schedule in brackets needs no timestamp file.
                "Mask: * * * * * 0\n"
                "Action: Display \"x\" [Weekly 6-1]\n");
  // Same run as the error cases: no arguments, with the temporary directory as the working
  // directory.
  RunResult r = RunVelkor({}, {dir.path(), {}});
  // Status 0 and no "Error" in the output together show that no line of the file was refused.
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
}

}  // namespace
