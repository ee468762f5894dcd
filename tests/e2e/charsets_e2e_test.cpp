// Charsets on a UTF-8 system: message text is OEM (CP866 here); what the
// sysop types in a UTF-8 editor (configuration, templates) is converted to
// it where it meets message text, and message text on the screen and in the
// log file is shown in the locale's charset.
#include <string>
#include <vector>

#include "e2e/rules_e2e_fixture.h"

namespace {

// "Иван Петров", "Привет", "иван", "Сисоп" in CP866 and in UTF-8.
const std::string kIvanOem = "\x88\xa2\xa0\xad \x8f\xa5\xe2\xe0\xae\xa2";
const std::string kIvanUtf8 = "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \xd0\x9f\xd0\xb5\xd1\x82\xd1\x80\xd0\xbe\xd0\xb2";
const std::string kIvanKoi8 = "\xe9\xd7\xc1\xce \xf0\xc5\xd4\xd2\xcf\xd7";
const std::string kHelloOem = "\x8f\xe0\xa8\xa2\xa5\xe2";
const std::string kHelloUtf8 = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
const std::string kIvanLowerUtf8 = "\xd0\xb8\xd0\xb2\xd0\xb0\xd0\xbd";  // "иван"
const std::string kIvanFirstOem = "\x88\xa2\xa0\xad";                   // "Иван"
const std::string kPetrUtf8 = "\xd0\x9f\xd1\x91\xd1\x82\xd1\x80";       // "Пётр"
const std::string kSysopOem = "\x91\xa8\xe1\xae\xaf";
const std::string kSysopUtf8 = "\xd0\xa1\xd0\xb8\xd1\x81\xd0\xbe\xd0\xbf";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CharsetsTest : public RulesE2eTest {
 protected:
  // One netmail from "Иван Петров" (CP866, as messages carry it).
  void MessageFromIvan() {
    Dirs({"net", "copy"});
    MsgSpec spec;
    spec.from_name = kIvanOem;
    WriteMsg(dir_ / "net", 1, spec);
  }
  RunResult RunUtf8(std::vector<std::string> args = {}) {
    return Run(std::move(args), {{"LC_ALL", "C.UTF-8"}});
  }
};

// A mask typed in a UTF-8 editor finds the CP866 name; a configuration in
// CP866 bytes (not valid UTF-8) is taken as it is, as before.
TEST_F(CharsetsTest, MaskNameMatchesWhateverTheConfigurationIsWrittenIn) {
  struct Case {
    const char* name;
    std::string mask_name;
    bool copied;
  };
  const Case cases[] = {
      {"UTF-8 configuration", kIvanUtf8.substr(0, 8) + "*", true},
      {"UTF-8, other case", kIvanLowerUtf8 + "*", true},
      {"UTF-8, another name", kPetrUtf8 + "*", false},
      {"CP866 configuration", kIvanFirstOem + "*", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "net");
    std::filesystem::remove_all(dir_ / "copy");
    MessageFromIvan();
    Config("ScanDir: \"net\"\nMask: \"" + c.mask_name + "\" * * * * *\nAction: Copy \"copy\"\n");
    RunResult r = RunUtf8();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Names("copy").size(), c.copied ? 1u : 0u) << r.out;
    if (c.copied) {
      EXPECT_EQ(Msg("copy", "1.msg").from_name, kIvanOem);
    }
  }
}

// Template files and a header template in UTF-8 give CP866 message text;
// a template in CP866 bytes is written as it stands.
TEST_F(CharsetsTest, TemplatesAndHeaderTextsReachMessagesAsOem) {
  struct Case {
    const char* name;
    std::string template_text;
    std::string note_line;  // the body line AddNote puts first
  };
  const Case cases[] = {
      {"UTF-8 template", kHelloUtf8 + ", @FromName!\n", kHelloOem + ", " + kIvanOem + "!"},
      {"CP866 template", kHelloOem + ", @FromName!\n", kHelloOem + ", " + kIvanOem + "!"},
      {"ASCII template", "Hello, @FromName!\n", "Hello, " + kIvanOem + "!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "net");
    MessageFromIvan();
    WriteFile(dir_ / "note.tpl", c.template_text);
    Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: AddNote \"note.tpl\"\n"
           "Action: WriteFile \"note.tpl\" \"note.txt\"\n"
           "Action: Rewrite * * \"" + kSysopUtf8 + "\" * * *\n");
    RunResult r = RunUtf8();
    ASSERT_EQ(r.status, 0) << r.out;
    StoredMsg m = Msg("net", "1.msg");
    ASSERT_FALSE(m.BodyLines().empty());
    EXPECT_EQ(m.BodyLines()[0], c.note_line);
    EXPECT_EQ(m.to_name, kSysopOem);
    EXPECT_EQ(ReadFile(dir_ / "note.txt"), c.note_line + "\n");
  }
}

// Message text on the screen and in the log file is in the locale's
// charset: UTF-8 on a UTF-8 system, KOI8-R where that is the locale's.
TEST_F(CharsetsTest, MessageTextIsShownInTheLocaleCharset) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string shown;
  };
  const Case cases[] = {
      {"UTF-8 locale", {{"LC_ALL", "C.UTF-8"}}, kIvanUtf8},
      {"KOI8-R locale", {{"LC_ALL", "C.UTF-8"}, {"VELKOR_FS_CHARSET", "KOI8-R"}}, kIvanKoi8},
      {"CP866 locale", {{"LC_ALL", "C.UTF-8"}, {"VELKOR_FS_CHARSET", "CP866"}}, kIvanOem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "net");
    std::filesystem::remove(dir_ / "velkor.log");
    MessageFromIvan();
    Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Display \"from @FromName\"\n");
    RunResult r = Run({}, c.env);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "from " + c.shown + "\n")) << r.out;
    EXPECT_TRUE(Logged("from " + c.shown));
  }
}

// The dry-run trace shows the message's names and the masks in the
// locale's charset, the UTF-8 mask as the sysop typed it.
TEST_F(CharsetsTest, DryRunTraceShowsNamesAndMasksInTheLocaleCharset) {
  MessageFromIvan();
  Config("ScanDir: \"net\"\nMask: \"" + kIvanLowerUtf8 + "*\" * * * * *\nAction: Copy \"copy\"\n");
  RunResult r = RunUtf8({"-d"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "from \"" + kIvanUtf8 + "\" 2:5020/10")) << r.out;
  EXPECT_TRUE(Has(r.out, "Mask: \"" + kIvanLowerUtf8 + "*\"")) << r.out;
  EXPECT_TRUE(Names("copy").empty());
}

}  // namespace
