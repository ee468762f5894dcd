// Template files: macro syntax, reading in text mode, saving and bodies.
#include "compose/template.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "compose_fixture.h"

namespace {

// The sample is bound as both msg and newMsg before each test.
class TemplateTest : public ComposeTest {
 protected:
  void SetUp() override {
    ComposeTest::SetUp();
    msg_ = SampleMessage();
    tpl_.msg = &msg_;
    tpl_.newMsg = &msg_;
  }
  // Output is emptied first, and ExpandLine must return 1.
  std::string ExpandLine(const std::string& text) {
    tpl_.Reset();
    EXPECT_EQ(tpl_.ExpandLine(text), 1);
    return tpl_.output;
  }
  // Writes a template file and expands it into tpl_.output.
  int ExpandFile(const std::string& bytes) {
    // SetFile must accept the written file. Reset then empties the output, so it holds only the
    // file's expansion, and Expand's result is returned.
    std::string path = tmp_ / "note.tpl";
    WriteFile(path, bytes);
    EXPECT_EQ(tpl_.SetFile(path), 1);
    tpl_.Reset();
    return tpl_.Expand();
  }

  cMSG msg_;
  Template tpl_;
};

struct LineCase {
  const char* text;
  const char* expected;
};

// A macro name is the whole run of letters after "@", matched in any case, and a digit or other
// non-letter ends it. An unknown name is copied as written. "@@" is read before a name, so
// "@@@ToName" gives "@Ann".
TEST_F(TemplateTest, ExpandLineMacroSyntax) {
  const LineCase cases[] = {
      {"Hello, @ToName! @@ @Nosuch", "Hello, Ann! @ @Nosuch"},
      {"@toname", "Ann"},
      {"@TONAME", "Ann"},
      {"@ToName123", "Ann123"},
      {"@ToNameX", "@ToNameX"},  // the name is every letter after "@"
      {"a@ b", "a@ b"},          // "@" before a non-letter is copied
      {"end@", "end@"},          // and at the end of the text
      {"@1", "@1"},
      {"@@ToName", "@ToName"},  // the doubled "@" is consumed first
      {"@@@ToName", "@Ann"},
      {"x@FromName.y", "xJohn Smith.y"},
      {"\xE4\xA0@Subject", "\xE4\xA0Test subj"},  // bytes above 127 are copied
      {"", ""},
  };
  for (const LineCase& c : cases) EXPECT_EQ(ExpandLine(c.text), c.expected) << c.text;
}

// ExpandLine, PutText and PutChar all append to the output; only Reset empties it.
TEST_F(TemplateTest, ExpandLineAppendsToOutput) {
  tpl_.Reset();
  tpl_.PutText("A:");
  tpl_.ExpandLine("@ToName");
  tpl_.PutChar('.');
  EXPECT_EQ(tpl_.output, "A:Ann.");
  tpl_.Reset();
  EXPECT_EQ(tpl_.output, "");
}

// For a missing file SetFile returns 0 and leaves fileName empty.
TEST_F(TemplateTest, SetFileNeedsAnExistingFile) {
  EXPECT_EQ(tpl_.SetFile(tmp_ / "missing.tpl"), 0);
  EXPECT_EQ(tpl_.fileName, "");
  WriteFile(tmp_ / "here.tpl", "x");
  EXPECT_EQ(tpl_.SetFile(tmp_ / "here.tpl"), 1);
  EXPECT_EQ(tpl_.fileName, tmp_ / "here.tpl");
}

TEST_F(TemplateTest, ExpandsAFileLineByLine) {
  ASSERT_EQ(ExpandFile("Hello @ToName\nFrom @FromName\n"), 1);
  EXPECT_EQ(tpl_.output, "Hello Ann\nFrom John Smith\n");
}

// An empty template still saves an empty file. ToBody gives a body that is present and empty,
// without the Empty flag.
TEST_F(TemplateTest, EmptyFileGivesEmptyOutputAndEmptyFiles) {
  ASSERT_EQ(ExpandFile(""), 1);
  EXPECT_EQ(tpl_.output, "");
  std::string out = tmp_ / "out.txt";
  ASSERT_EQ(tpl_.SaveTo(out, 1), 1);
  EXPECT_TRUE(Exists(out));
  EXPECT_EQ(ReadFile(out), "");
  cMSG made;
  tpl_.ToBody(made);
  ASSERT_TRUE(made.body.has_value());
  EXPECT_EQ(*made.body, "");
  EXPECT_FALSE(made.Has(cMSG::Empty));
}

// CR LF pairs are read as LF, files get LF, and ToBody turns each LF into CR.
TEST_F(TemplateTest, CrLfTemplateGivesLfInFilesAndCrInBodies) {
  ASSERT_EQ(ExpandFile("Hello @ToName\r\nBye\r\n"), 1);
  EXPECT_EQ(tpl_.output, "Hello Ann\nBye\n");
  std::string out = tmp_ / "out.txt";
  ASSERT_EQ(tpl_.SaveTo(out, 1), 1);
  EXPECT_EQ(ReadFile(out), "Hello Ann\nBye\n");
  cMSG made;
  tpl_.ToBody(made);
  EXPECT_EQ(*made.body, "Hello Ann\rBye\r");
}

// The template's lone CR in "a\rb" also becomes LF.
TEST_F(TemplateTest, LoneCrInOutputBecomesLf) {
  ASSERT_EQ(ExpandFile("a\rb\n@MsgBody\n"), 1);
  // The sample body is "Line1\rLine2\r": its inner CR stays a line end.
  EXPECT_EQ(tpl_.output, "a\nb\nLine1\nLine2\n");
}

// The macro at offset 4500 of a 5000-character line is still expanded. Seven characters become
// three, leaving 4996 plus "\n".
TEST_F(TemplateTest, LongLinesArriveInPiecesWithoutLoss) {
  std::string longLine(5000, '.');
  longLine.replace(4500, 7, "@ToName");
  ASSERT_EQ(ExpandFile(longLine + "\n"), 1);
  std::string expected(5000, '.');
  expected.replace(4500, 7, "Ann");
  EXPECT_TRUE(tpl_.output == expected + "\n") << tpl_.output.size();
}

// Expand returns 0 and logs one line when no file is set, and also when the set file has since
// been removed.
TEST_F(TemplateTest, ExpandFailuresAreLogged) {
  Template unset;
  EXPECT_EQ(unset.Expand(), 0);

  std::string path = tmp_ / "gone.tpl";
  WriteFile(path, "x");
  ASSERT_EQ(tpl_.SetFile(path), 1);
  std::remove(path.c_str());
  EXPECT_EQ(tpl_.Expand(), 0);

  auto lines = LogNow();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Template file not set");
  EXPECT_EQ(lines[1], "Template file '" + path + "' is not exists.");
}

TEST_F(TemplateTest, TemplateThatIsNoRegularFileIsRefused) {
  // These pass the existence test, but a directory has no text, a FIFO
  // would block the reading and a device would never end it.
  std::string dir = tmp_ / "dir.tpl";
  WriteFile(dir + "/inner", "");
  std::string fifo = tmp_ / "fifo.tpl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  for (const std::string& name : {dir, fifo, std::string("/dev/zero")}) {
    // fileName is set directly, since the existence check would pass anyway. Each refusal logs
    // exactly one line, three in all.
    tpl_.fileName = name;
    EXPECT_EQ(tpl_.Expand(), 0) << name;
    EXPECT_EQ(LogNow().back(), "Template file '" + name + "' is not a regular file.");
  }
  EXPECT_EQ(LogNow().size(), 3u);
}

// A second argument of 1 replaces the file's content and 0 appends to it. Both create a file that
// is missing.
TEST_F(TemplateTest, SaveToCreatesOrAppends) {
  std::string out = tmp_ / "out.txt";
  WriteFile(out, "old\n");
  tpl_.Reset();
  tpl_.PutText("one\n");
  ASSERT_EQ(tpl_.SaveTo(out, 1), 1);
  EXPECT_EQ(ReadFile(out), "one\n");
  ASSERT_EQ(tpl_.SaveTo(out, 0), 1);
  EXPECT_EQ(ReadFile(out), "one\none\n");
  std::string fresh = tmp_ / "fresh.txt";
  ASSERT_EQ(tpl_.SaveTo(fresh, 0), 1);
  EXPECT_EQ(ReadFile(fresh), "one\n");
}

// Each failure returns 0 and logs the system's error text after the file name.
TEST_F(TemplateTest, SaveToReportsFilesItCannotOpen) {
  tpl_.PutText("x");
  std::string bad = tmp_ / "no/such/dir/out.txt";
  EXPECT_EQ(tpl_.SaveTo(bad, 1), 0);
  EXPECT_EQ(tpl_.SaveTo(bad, 0), 0);
  auto lines = LogNow();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Unable to create file '" + bad + "': No such file or directory");
  EXPECT_EQ(lines[1], "Unable to append to file '" + bad + "': No such file or directory");
}

TEST_F(TemplateTest, SaveToReportsAFailedWrite) {
  // Writing to /dev/full fails after it opens, so the write error is what gets reported.
  if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  tpl_.PutText("text that cannot be stored");
  EXPECT_EQ(tpl_.SaveTo("/dev/full", 0), 0);
  auto lines = LogNow();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Unable to write to file '/dev/full': No space left on device");
}

// One use of a template binds the messages and leaves nothing behind, also
// when it is left early.
TEST_F(TemplateTest, BindingEmptiesOutputAndUnbindsOnEveryWayOut) {
  // The binding empties the output and sets both message pointers. Its end empties the output
  // again and nulls both pointers.
  cMSG made;
  made.SetSubject("made");
  tpl_.PutText("left over");
  {
    TemplateBinding bound(tpl_, msg_, made);
    EXPECT_EQ(tpl_.output, "");
    EXPECT_EQ(tpl_.msg, &msg_);
    EXPECT_EQ(tpl_.newMsg, &made);
    tpl_.ExpandLine("@Subject");
    EXPECT_EQ(tpl_.output, "Test subj");
  }
  EXPECT_EQ(tpl_.output, "");
  EXPECT_EQ(tpl_.msg, nullptr);
  EXPECT_EQ(tpl_.newMsg, nullptr);

  // The single-message binding uses that message as newMsg too. Leaving the lambda early still
  // runs the binding's end, so "partial" does not stay behind.
  auto early = [&] {
    TemplateBinding bound(tpl_, msg_);
    EXPECT_EQ(tpl_.newMsg, &msg_);
    tpl_.PutText("partial");
    return 0;
  };
  early();
  EXPECT_EQ(tpl_.output, "");
  EXPECT_EQ(tpl_.msg, nullptr);
}

}  // namespace
