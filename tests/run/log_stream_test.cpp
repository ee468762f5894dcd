/*
 * Checks how LogStream routes each line by its numeric code to the screen, the log file or both,
 * under a threshold and a quiet mode. Log lines get a time prefix, and values inserted into a line
 * are escaped. The fixture points the screen at a temporary file and reads it back, while the log
 * file lives in a TempDir. Lines reach the file only between Open and Close, and tests read the
 * file after Close. Open failures go to the standard error stream.
 */
#include "run/log_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

// A LogStream whose screen is a temporary file, with a log file in a
// temporary directory.
class LogStreamTest : public ::testing::Test {
 protected:
  // Threshold 2 holds for every test unless a test lowers it.
  void SetUp() override {
    screen_ = std::tmpfile();
    log_.SetScreen(screen_);
    log_.SetThreshold(2);
  }
  void TearDown() override { std::fclose(screen_); }
  // Flushing first makes all buffered output visible. Rewinding makes each call return everything
  // written since SetUp.
  std::string Screen() {
    std::fflush(screen_);
    std::rewind(screen_);
    std::string s;
    int c;
    while ((c = std::fgetc(screen_)) != EOF) s += static_cast<char>(c);
    return s;
  }
  TempDir dir_;
  LogStream log_;
  std::FILE* screen_ = nullptr;
};

// At threshold 2 the hundreds digit picks the destination and the remainder is compared with the
// threshold. Codes 0–99 go to the file, 100–199 to both and 200–299 to the screen, and a remainder
// above 2 (3, 105, 203) suppresses the line.
TEST_F(LogStreamTest, LevelCodesRouteLines) {
  log_.Open(dir_ / "log");
  struct Case {
    unsigned code;
    bool screen, file;
  } cases[] = {
      {0, false, true},   {2, false, true},    {3, false, false},   {100, true, true},
      {101, true, true},  {102, true, true},   {105, false, false}, {200, true, false},
      {202, true, false}, {203, false, false},
  };
  for (const auto& c : cases) log_.Start(c.code) << "code " << static_cast<int>(c.code) << '\n';
  log_.Close();
  std::string screen = Screen();
  // LogLines yields the file's lines without their time prefixes, which is why they compare equal
  // to plain "code N".
  auto file = LogLines(dir_ / "log");
  for (const auto& c : cases) {
    std::string line = "code " + std::to_string(c.code);
    EXPECT_EQ(screen.find(line + "\n") != std::string::npos, c.screen) << line;
    EXPECT_EQ(std::find(file.begin(), file.end(), line) != file.end(), c.file) << line;
    // Wants tells beforehand whether the line goes anywhere.
    EXPECT_EQ(log_.Wants(c.code), c.screen || c.file) << line;
  }
}

// Quiet runs: errors and warnings still reach the screen, progress and the
// started/stopped lines do not; the log file gets every line as before.
TEST_F(LogStreamTest, QuietScreenKeepsErrorsAndWarningsOnly) {
  // In quiet mode codes 100, 101 and 200 still reach the screen, while 102, 202 and the run lines
  // do not.
  log_.Open(dir_ / "log");
  log_.SetQuietScreen(true);
  log_.StartRunLine() << "--- started." << '\n';
  log_.Start(100) << "error" << '\n';
  log_.Start(101) << "busy" << '\n';
  log_.Start(102) << "progress" << '\n';
  log_.Start(200) << "trace" << '\n';
  log_.Start(202) << "screen progress" << '\n';
  log_.StartRunLine() << "--- stopped." << '\n';
  log_.Close();
  EXPECT_EQ(Screen(), "error\nbusy\ntrace\n");
  EXPECT_EQ(LogLines(dir_ / "log"), (std::vector<std::string>{"--- started.", "error", "busy",
                                                              "progress", "--- stopped."}));
}

// No file is open, so this checks only the screen: the run line passes threshold 0 like code 100,
// while 102 is above it.
TEST_F(LogStreamTest, RunLineIsAnErrorLevelLineWhenNotQuiet) {
  log_.SetThreshold(0);
  log_.StartRunLine() << "--- started." << '\n';
  log_.Start(102) << "progress" << '\n';
  EXPECT_EQ(Screen(), "--- started.\n");
}

TEST_F(LogStreamTest, ThresholdZeroPassesOnlyErrors) {
  log_.SetThreshold(0);
  log_.Start(100) << "error" << '\n';
  log_.Start(101) << "notice" << '\n';
  log_.Start(200) << "screen" << '\n';
  EXPECT_EQ(Screen(), "error\nscreen\n");
}

// A line built from several insertions gets one prefix in the file and none on the screen.
TEST_F(LogStreamTest, OneTimePrefixPerLineAndNoneOnScreen) {
  log_.Open(dir_ / "log");
  log_.Start(102) << "Scanning "
                  << "base " << 7 << '\n';
  log_.Close();
  EXPECT_EQ(Screen(), "Scanning base 7\n");
  std::string text = ReadFile(dir_ / "log");
  EXPECT_TRUE(
      std::regex_match(text, std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d Scanning base 7\n)")))
      << text;
}

// A suppressed Start with no line end leaves the stream at a line start, so the next shown line
// gets its own prefix and is not joined to hidden text.
TEST_F(LogStreamTest, SuppressedLineKeepsLineStart) {
  log_.Open(dir_ / "log");
  log_.Start(105) << "hidden";
  EXPECT_TRUE(log_.AtLineStart());
  log_.Start(102) << "shown" << '\n';
  log_.Close();
  auto lines = LogLines(dir_ / "log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "shown");
}

// A value from a message (a subject, a name, a file name) cannot split a
// line or forge one; the program's own line ends still work.
TEST_F(LogStreamTest, ControlCharactersInTextsAreEscaped) {
  log_.Open(dir_ / "log");
  const std::string forged = "x\n01.01.2026 00:00:00 Forged line\r\x01\x1b[2J\x7f";
  const std::string escaped = "x\\x0A01.01.2026 00:00:00 Forged line\\x0D\\x01\\x1B[2J\\x7F";
  log_.Start(102) << "string " << forged << '\n';
  log_.Start(102) << "view " << std::string_view(forged) << '\n';
  log_.Start(102) << "char " << '\t' << '\n';
  log_.Start(102) << "line end in the program's text\n";
  // The leading line end finishes an empty line, which still gets its own prefix.
  log_.Start(102) << "\nafter an empty line" << '\n';
  log_.Start(102) << "OEM text \x8f\xe0\xa8\xa2\xa5\xe2 stays" << '\n';
  log_.Close();
  EXPECT_EQ(LogLines(dir_ / "log"),
            (std::vector<std::string>{"string " + escaped, "view " + escaped, "char \\x09",
                                      "line end in the program's text", "", "after an empty line",
                                      "OEM text \x8f\xe0\xa8\xa2\xa5\xe2 stays"}));
  // Each line, also those after a line end inside a C string, has its time.
  for (const std::string& line : SplitLines(ReadFile(dir_ / "log")))
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(^\d\d\.\d\d\.\d{4} )"))) << line;
  EXPECT_EQ(Screen(), "string " + escaped + "\nview " + escaped +
                          "\nchar \\x09\nline end in the program's text\n\nafter an empty line\n"
                          "OEM text \x8f\xe0\xa8\xa2\xa5\xe2 stays\n");
}

// With no file open, code 100 still reaches the screen, while code 50 goes to the file only and so
// goes nowhere.
TEST_F(LogStreamTest, WithoutFileErrorsStillReachScreen) {
  log_.Start(100) << "no file" << '\n';
  log_.Start(50) << "nowhere" << '\n';
  EXPECT_EQ(Screen(), "no file\n");
}

// A second Open appends to the existing file instead of truncating it.
TEST_F(LogStreamTest, AppendsAcrossOpens) {
  log_.Open(dir_ / "log");
  log_.Start(100) << "first" << '\n';
  log_.Close();
  log_.Open(dir_ / "log");
  log_.Start(100) << "second" << '\n';
  log_.Close();
  EXPECT_EQ(LogLines(dir_ / "log"), (std::vector<std::string>{"first", "second"}));
}

// Open returns 0 on failure and writes a message: a bad path gets the system error text, and an
// empty path gets its own message. IsOpen is false afterwards.
TEST_F(LogStreamTest, OpenFailuresGoToErrorStream) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(log_.Open(dir_ / "missing/dir/log"), 0);
  EXPECT_EQ(log_.Open(""), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Unable to open log file '" + (dir_ / "missing/dir/log") +
                     "': No such file or directory\nLog file is not specified\n");
  EXPECT_FALSE(log_.IsOpen());
}

}  // namespace
