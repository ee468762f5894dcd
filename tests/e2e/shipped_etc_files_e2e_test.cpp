// The templates and the character map shipped with the configuration
// (examples/etc/velkor, installed in /etc/velkor) do in a real run what the
// rules of the sample use them for: every macro they name is expanded, and
// the map turns the KOI8-R letters into the CP866 ones.
#include <iconv.h>

#include <regex>
#include <set>

#include "rules_e2e_fixture.h"

namespace {

// Builds the path of a file in examples/etc/velkor below the source tree, so the tests run the
// very files that are installed rather than copies of them.
std::string Shipped(const std::string& name) {
  return SourceDir() + "/examples/etc/velkor/" + name;
}

// The macros of the shipped template that are still in the text: a name
// the program does not know is kept as written.
std::vector<std::string> Unexpanded(const std::string& template_name, const std::string& text) {
  // Reads the template as shipped, finds each token of "@" followed by letters (greedy, so
  // "@Subject" is one token), and keeps only those that appear verbatim in the produced text; the
  // set drops duplicates and sorts, so an empty result means no macro name of the template
  // survived.
  const std::string written = ReadFile(Shipped(template_name));
  const std::regex macro("@[A-Za-z]+");
  std::set<std::string> left;
  for (auto it = std::sregex_iterator(written.begin(), written.end(), macro);
       it != std::sregex_iterator(); ++it)
    if (text.find(it->str()) != std::string::npos) left.insert(it->str());
  return {left.begin(), left.end()};
}

// True when any line begins with start; used where the rest of the line holds something decided at
// run time.
bool HasLineStarting(const std::vector<std::string>& lines, const std::string& start) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.starts_with(start); });
}

// Each line is followed by a newline, so the result serves both as a readable failure message and
// as text in which a phrase that crosses a line break can be searched.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The date text given to every test message; templates copy it into their output, so expectations
// are built from this same string.
const std::string kDate = "16 Dec 26  05:46:40";

// Netmail from Petr Sidorov at 2:5020/10 to to_name at our 2:5020/1, with a
// Via line.
MsgSpec Incoming(const std::string& to_name, const std::string& subject) {
  // The destination is left as MsgSpec gives it; tests that need another one overwrite .to
  // afterwards.
  return MsgSpec{.from_name = "Petr Sidorov",
                 .to_name = to_name,
                 .subject = subject,
                 .date_text = kDate,
                 .body = {"first line", "second line"},
                 .vias = {"2:5020/10 @20261216.054640.UTC Other 1.0"}};
}

// The sysop name, origin and tearline set by NodeConfig are what the expanded templates are later
// checked against, for example the "--- Velkor" and " * Origin:" lines.
class ShippedEtcFilesTest : public RulesE2eTest {
 protected:
  // The node's settings that the templates show, then the rules.
  void NodeConfig(const std::string& rules) {
    Config("SysopName: \"Ivan Petrov\"\nOrigin: \"Velkor sample node\"\nTearline: \"Velkor\"\n" +
           rules);
  }
};

TEST_F(ShippedEtcFilesTest, PongAnswersThePingWithHowItCame) {
  Dirs({"net"});
  WriteMsg(dir_ / "net", 1, Incoming("Ping", "test"));
  NodeConfig(
      "ScanDir: \"net\"\nMask: * * \"Ping\" @ * -l\n+KludgeMask: \"%01%MSGID:\" * *\n"
      "Action: NewMsg \"" +
      Shipped("pong.tpl") + "\" \"net\" % @ $ $ \"Pong: @Subject\" +pk\nAction: Delete\n");
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  // The original is deleted after the reply is written, so the only file left is the reply, which
  // took the next free number, 2.
  ASSERT_EQ(Names("net"), Files{"2.msg"});
  StoredMsg pong = Msg("net", "2.msg");
  EXPECT_EQ(pong.from_name, "Ping");
  EXPECT_EQ(pong.to_name, "Petr Sidorov");
  EXPECT_EQ(pong.subject, "Pong: test");
  // The reply goes back to the sender's node 10, not to ours.
  EXPECT_EQ(pong.dest_node, 10);
  const std::vector<std::string> body = pong.BodyLines();
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body[0], "Hello Petr Sidorov,");
  EXPECT_TRUE(
      HasLineStarting(body, "this is the ping robot of 2:5020/1. Your message reached us on "))
      << Joined(body);
  // Each entry must equal a whole body line: the pong quotes the header, the MSGID and Via kludges
  // shown with a leading "@", the tearline and the origin.
  for (const std::string& line : Files{"From: Petr Sidorov (2:5020/10)", "To  : Ping (2:5020/1)",
                                       "Subj: test", "Date: " + kDate, "@MSGID: 2:5020/10 1a2b3c4d",
                                       "@Via 2:5020/10 @20261216.054640.UTC Other 1.0",
                                       "--- Velkor", " * Origin: Velkor sample node (2:5020/1)"})
    EXPECT_TRUE(HasLine(body, line)) << line << " not in:\n" << Joined(body);
  EXPECT_EQ(Unexpanded("pong.tpl", pong.text), Files{}) << pong.text;
}

TEST_F(ShippedEtcFilesTest, UnlistedBounceTellsTheSenderAndKeepsTheMessage) {
  Dirs({"net", "bad"});
  MsgSpec lost = Incoming("Someone", "hello");
  lost.to = "2:5030/7";
  WriteMsg(dir_ / "net", 1, lost);
  NodeConfig(
      "ScanDir: \"net\"\nMask: * * * 2:5030/7 * -l\n"
      "Action: NewMsg \"" +
      Shipped("unlisted.tpl") +
      "\" \"net\" % @ $ $ \"Undeliverable: @Subject\" +pk\nAction: Move \"bad\"\n");
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  // Move keeps the original under its own number in bad, while the bounce is written to "net" as
  // 2.msg.
  EXPECT_EQ(Names("bad"), Files{"1.msg"});
  ASSERT_EQ(Names("net"), Files{"2.msg"});
  StoredMsg bounce = Msg("net", "2.msg");
  EXPECT_EQ(bounce.from_name, "Someone");
  EXPECT_EQ(bounce.to_name, "Petr Sidorov");
  EXPECT_EQ(bounce.subject, "Undeliverable: hello");
  const std::vector<std::string> body = bounce.BodyLines();
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body[0], "Dear Petr Sidorov,");
  const std::string text = Joined(body);
  EXPECT_NE(
      text.find("your message to Someone at 2:5030/7 could not be delivered: 2:5030/7 is not"),
      std::string::npos)
      << text;
  // The closing phrase spans a line break, which is why the joined text is searched rather than
  // single lines.
  EXPECT_NE(text.find("the sysop,\nIvan Petrov."), std::string::npos) << text;
  EXPECT_TRUE(HasLine(body, "To  : Someone (2:5030/7)")) << text;
  EXPECT_EQ(Unexpanded("unlisted.tpl", bounce.text), Files{}) << bounce.text;
}

// The templates written into files: one line a message appended to a list,
// and the request with its lines for a program.
TEST_F(ShippedEtcFilesTest, ListAndRequestFilesHoldTheMessages) {
  Dirs({"net"});
  WriteMsg(dir_ / "net", 1, Incoming("Ivan Petrov", "first"));
  WriteMsg(dir_ / "net", 2, Incoming("Ivan Petrov", "second"));
  MsgSpec request = Incoming("Areafix", "password");
  request.body = {"%LIST", "+NET.SUPPORT"};
  WriteMsg(dir_ / "net", 3, request);
  NodeConfig(
      "ScanDir: \"net\"\nMask: * * \"Areafix\" @ * *\n"
      "Action: WriteFile \"" +
      Shipped("request.tpl") +
      "\" \"request.txt\"\n"
      "Mask: * * * * * *\n"
      "Action: AppendToFile \"" +
      Shipped("list.tpl") + "\" \"unread.txt\"\n");
  // Message 3 goes to the request file; the list holds exactly the two other messages, in their
  // numbering order.
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(dir_ / "unread.txt"), kDate + "  Petr Sidorov, 2:5020/10: first\n" + kDate +
                                               "  Petr Sidorov, 2:5020/10: second\n");
  EXPECT_EQ(ReadFile(dir_ / "request.txt"), "From: Petr Sidorov, 2:5020/10\nDate: " + kDate +
                                                "\nSubj: password\n\n%LIST\n+NET.SUPPORT\n");
}

TEST_F(ShippedEtcFilesTest, TrafficLogHasOneLineARoutedMessage) {
  Dirs({"net", "outbound"});
  MsgSpec onward = Incoming("Someone", "onward");
  onward.to = "2:5030/7";
  WriteMsg(dir_ / "net", 1, onward);
  NodeConfig("Outbound: \"outbound\"\nTrafficLog: \"traffic.log\"\nTrafficLogTemplate: \"" +
             Shipped("traffic.tpl") +
             "\"\nScanDir: \"net\"\nMask: * * * * * *\nAction: Route Normal 2:5020/50\n");
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string log = ReadFile(dir_ / "traffic.log");
  // The timestamp and the byte count vary from run to run, so a regex is used; regex_match needs
  // the whole file to be this one entry, so a second line would fail.
  const std::regex entry(
      R"(\d\d [A-Z][a-z][a-z] \d{4} \d\d:\d\d:\d\d  Petr Sidorov, 2:5020/10 -> Someone, )"
      R"(2:5030/7  \(\d+ bytes\) "onward"\n)");
  EXPECT_TRUE(std::regex_match(log, entry)) << log;
}

// Every letter of KOI8-R becomes the same letter of CP866, as the system's
// converter has it; the rest stays.
TEST_F(ShippedEtcFilesTest, RecodeMapTurnsKoi8LettersIntoCp866) {
  // The input is two single bytes plus every byte from 0xC0 through 0xFF, 66 bytes in all; the
  // output buffer has the same size, one byte per byte.
  std::string koi8 = "\xA3\xB3";
  for (int c = 0xC0; c <= 0xFF; ++c) koi8 += static_cast<char>(c);
  std::string cp866(koi8.size(), '\0');
  iconv_t convert = iconv_open("CP866", "KOI8-R");
  // iconv_open returns (iconv_t)-1 when the system has no such converter; the test then stops
  // instead of comparing against an empty buffer.
  ASSERT_NE(convert, reinterpret_cast<iconv_t>(-1)) << "no KOI8-R to CP866 converter";
  char* in = koi8.data();
  std::size_t in_left = koi8.size();
  char* out = cp866.data();
  std::size_t out_left = cp866.size();
  const std::size_t converted = iconv(convert, &in, &in_left, &out, &out_left);
  iconv_close(convert);
  ASSERT_NE(converted, static_cast<std::size_t>(-1));
  // Together with the check above, all input was converted and exactly filled the buffer, so each
  // byte turned into exactly one byte.
  ASSERT_EQ(out_left, 0u);

  Dirs({"net"});
  MsgSpec spec = Incoming("Sysop", "\xF4\xC5\xD3\xD4 test");  // "Тест" in KOI8-R
  // The second line carries bytes outside the converted set, which must come through unchanged.
  spec.body = {koi8, "plain text \xB0\xB1"};
  WriteMsg(dir_ / "net", 1, spec);
  NodeConfig("ScanDir: \"net\"\nMask: * * * * * *\nAction: Recode \"" + Shipped("koi2alt.map") +
             "\"\n");
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  StoredMsg m = Msg("net", "1.msg");
  // Only the four letter bytes change; the ASCII " test" stays as it was.
  EXPECT_EQ(m.subject, "\x92\xA5\xE1\xE2 test");
  // The first body line is compared with what the system converter produced, so the shipped map is
  // judged against iconv rather than against a hand-written table.
  EXPECT_EQ(m.BodyLines(), (Files{cp866, "plain text \xB0\xB1"}));
}

}  // namespace
