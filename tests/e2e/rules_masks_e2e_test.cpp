// Mask tests on real messages: one block per case, each with a base of one
// message and a Flag action that shows whether the masks took it.
#include "rules_e2e_fixture.h"

namespace {

// One block of the single run: the message its base holds, the block's mask lines, and whether the
// block's Flag action is expected to create hit/<index of the case>.
struct MaskCase {
  std::string name;
  MsgSpec msg;
  std::string masks;  // mask lines of the block (with block settings before them)
  bool match;
};

// A message with only the subject set; every other field keeps the MsgSpec default, the same as in
// the other helpers below.
MsgSpec Subject(const std::string& subject) {
  return {.subject = subject};
}
MsgSpec Attr(std::uint16_t attr) {
  return {.attr = attr};
}
// Each via line begins with 2:5020/1, the LoopStr of the run, so a message built with n lines
// counts n loops. The lines differ only in the digit i at the end of the stamp, e.g. n = 2 gives
// stamps ending 100000 and 100001.
MsgSpec Loops(int n) {
  MsgSpec m;
  for (int i = 0; i < n; ++i)
    m.vias.push_back("2:5020/1 @20261216.10000" + std::to_string(i) + " Velkor");
  return m;
}
// The date is taken when Cases() is built, just before the run, so each age case lies an hour away
// from a whole-day boundary (10 days 23 hours against 11 days 1 hour) and a slow run cannot move
// it across.
MsgSpec Aged(std::time_t seconds) {
  return {.date = std::time(nullptr) - seconds};
}
// Pvt is always set; File is added only when att is true. The subject is the attached file's path,
// relative to the node directory where the run starts.
MsgSpec Attached(const std::string& subject, bool att) {
  return {.subject = subject,
          .attr = static_cast<std::uint16_t>(att ? kAttrPvt | kAttrFile : kAttrPvt)};
}
MsgSpec Body(std::vector<std::string> lines) {
  return {.body = std::move(lines)};
}
// A Mask line of six fields with every field but the quoted fifth one, the subject, left as "*".
std::string SubjectMask(const std::string& pattern) {
  return "Mask: * * * * \"" + pattern + "\" *\n";
}
// A Mask line matching anything but the sixth field, the attribute letters, loop counts and other
// flags.
std::string FlagMask(const std::string& flags) {
  return "Mask: * * * * * " + flags + "\n";
}

constexpr std::time_t kHour = 3600;
constexpr std::time_t kDay = 86400;

std::vector<MaskCase> Cases() {
  // The count "!3" on kludge lines starting with this text: the cases below expect it to match one
  // or two such lines but neither none nor three.
  const std::string vias3 = "KludgeMask: \"%01%Via\" * !3\n";
  return {
      // The wildcard matcher on subjects (upper-cased on both sides).
      {"star", Subject("ABC"), SubjectMask("A*"), true},
      {"question mark past the end", Subject("AB"), SubjectMask("A?C"), false},
      {"digit", Subject("A1"), SubjectMask("A#"), true},
      {"above blank", Subject("A B"), SubjectMask("A$B"), false},
      {"class", Subject("B"), SubjectMask("[A-C]"), true},
      {"negated class", Subject("B"), SubjectMask("[!A-C]"), false},
      {"any letter case", Subject("abc"), SubjectMask("A*"), true},
      {"word not contained", Subject("Buy SPAM now"), SubjectMask("!~spam"), false},
      {"word not contained, other", Subject("hello"), SubjectMask("!~spam"), true},
      {"not anything", Subject("hello"), SubjectMask("!*"), false},
      {"star on an empty field", Subject(""), SubjectMask("*"), true},
      // Attribute letters with both signs.
      {"+p-k on Pvt", Attr(kAttrPvt), FlagMask("+p-k"), true},
      {"+p-k on Pvt K/S", Attr(kAttrPvt | kAttrKillSent), FlagMask("+p-k"), false},
      {"p on Loc", Attr(kAttrLocal), FlagMask("p"), false},
      {"-c on Cra", Attr(kAttrCrash | kAttrHold), FlagMask("-c"), false},
      {"ch on Cra Hld", Attr(kAttrCrash | kAttrHold), FlagMask("ch"), true},
      // Loop counts with the global "LoopStr:" (and a block's own one).
      {"two loops", Loops(2), FlagMask("2"), true},
      {"not two loops", Loops(2), FlagMask("-2"), false},
      {"no loops", Loops(0), FlagMask("0"), true},
      {"one loop is not two", Loops(1), FlagMask("2"), false},
      {"block loop string", Loops(2), "LoopStr: \"9:9/9\"\n" + FlagMask("0"), true},
      // Age with "MaxAge: 10": whole days count.
      {"10 days 23 hours is not old", Aged(10 * kDay + 23 * kHour), FlagMask("+g"), false},
      {"11 days is old", Aged(11 * kDay + kHour), FlagMask("+g"), true},
      {"-g on old", Aged(11 * kDay + kHour), FlagMask("-g"), false},
      {"block MaxAge", Aged(11 * kDay + kHour), "MaxAge: 20\n" + FlagMask("+g"), false},
      // Attached files with "MaxAttachSize: 100".
      {"+x existing", Attached("att/small.txt", true), FlagMask("+x"), true},
      {"+x missing", Attached("att/missing.txt", true), FlagMask("+x"), false},
      {"-x missing", Attached("att/missing.txt", true), FlagMask("-x"), true},
      {"+x without Att", Attached("att/small.txt", false), FlagMask("+x"), false},
      {"-x without Att", Attached("att/missing.txt", false), FlagMask("-x"), false},
      {"+A big", Attached("att/big.txt", true), FlagMask("+A"), true},
      {"+A small", Attached("att/small.txt", true), FlagMask("+A"), false},
      {"-A small", Attached("att/small.txt", true), FlagMask("-A"), true},
      {"-A without Att", Attached("att/big.txt", false), FlagMask("-A"), false},
      {"block MaxAttachSize", Attached("att/big.txt", true),
       "MaxAttachSize: 1000\n" + FlagMask("+A"), false},
      // Kludge counts: "!3" is fewer than three, and none never matches.
      {"no via line", Loops(0), vias3, false},
      {"one via line", Loops(1), vias3, true},
      {"two via lines", Loops(2), vias3, true},
      {"three via lines", Loops(3), vias3, false},
      {"at least three", Loops(3), "KludgeMask: \"%01%Via\" \"~5020\" 3\n", true},
      // Body text, lines and bytes.
      {"three lines", Body({"a", "b", "c"}), "BodyMask: * 3 *\n", true},
      {"two lines not three", Body({"a", "b"}), "BodyMask: * 3 *\n", false},
      {"fewer than three lines", Body({"a", "b"}), "BodyMask: * !3 *\n", true},
      {"six bytes", Body({"12345"}), "BodyMask: * * 6\n", true},
      {"not seven bytes", Body({"12345"}), "BodyMask: * * 7\n", false},
      {"not fewer than six bytes", Body({"12345"}), "BodyMask: * * !6\n", false},
      {"body word", Body({"top SECRET"}), "BodyMask: \"~secret\" * *\n", true},
      // Addresses and names.
      {"from net", MsgSpec{}, "Mask: * 2:5020/* * * * *\n", true},
      {"not from net", MsgSpec{}, "Mask: * !2:5020/* * * * *\n", false},
      {"to own address", MsgSpec{}, "Mask: * * * @ * *\n", true},
      {"to name", MsgSpec{}, "Mask: * * \"sys*\" 2:5020/1 * *\n", true},
      {"from name", MsgSpec{}, "Mask: \"Petr*\" * * * * *\n", false},
  };
}

// Every case becomes its own ScanDir block over its own base r<i>, all in one config, so one run
// of the binary checks all cases at once.
TEST_F(RulesE2eTest, MaskTests) {
  Dirs({"hit", "att"});
  // 50 bytes stays below MaxAttachSize 100 and the 500 bytes of big.txt exceed it, so "+A" takes
  // big.txt only, until a block raises the limit to 1000.
  WriteFile(dir_ / "att/small.txt", std::string(50, 's'));
  WriteFile(dir_ / "att/big.txt", std::string(500, 'b'));
  const std::vector<MaskCase> cases = Cases();
  // Global settings for every block; a block that names LoopStr, MaxAge or MaxAttachSize before
  // its masks uses its own value instead.
  std::string config = "LoopStr: \"2:5020/1\"\nMaxAge: 10\nMaxAttachSize: 100\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string n = std::to_string(i);
    // The temporary string lives to the end of the statement, so the pointer handed to Dirs stays
    // valid during the call.
    Dirs({("r" + n).c_str()});
    WriteMsg(dir_ / ("r" + n), 1, cases[i].msg);
    // The flag files go into "hit", made above, and their names are the case indexes, so one file
    // shows exactly which block's masks took its message.
    config += "ScanDir: \"r" + n + "\"\n" + cases[i].masks + "Action: Flag \"hit/" + n + "\"\n";
  }
  Config(config);
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Either direction is checked: a flag that is missing fails a matching case, a flag that is
    // there fails a case that must not match.
    EXPECT_EQ(Exists(dir_ / ("hit/" + std::to_string(i))), cases[i].match)
        << cases[i].name << ": " << cases[i].masks;
  }
}

}  // namespace
