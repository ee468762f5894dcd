// Attached files, on real files in a temporary directory.
#include "compose/attaches.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "compose/rule_settings.h"
#include "compose_fixture.h"
#include "platform/charset.h"

namespace {

// The fixture points the OEM charset at CP866 and the file-system charset at UTF-8. It creates
// inbound/ and out/ under the temporary directory, makes inbound/ the file inbound and runs each
// test from the temporary directory.
class AttachTest : public ComposeTest {
 protected:
  void SetUp() override {
    ComposeTest::SetUp();
    ::setenv("VELKOR_OEM_CHARSET", "CP866", 1);
    ::setenv("VELKOR_FS_CHARSET", "UTF-8", 1);
    std::string error;
    ASSERT_TRUE(platform::InitCharsets(&error)) << error;
    inbound_ = tmp_ / "inbound/";
    out_ = tmp_ / "out/";
    // A placeholder file makes each directory exist, so copies and moves into it have a target.
    WriteFile(inbound_ + ".keep", "");
    WriteFile(out_ + ".keep", "");
    Cfg.FileInbound = inbound_;
    // Target directories are given relative to here, so that new subjects
    // stay short whatever the temporary path is.
    ASSERT_NE(::getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(::chdir(tmp_.path().c_str()), 0);
  }
  void TearDown() override {
    // The old working directory comes back before the base teardown, which works on the temporary
    // directory.
    EXPECT_EQ(::chdir(cwd_), 0);
    ::unsetenv("VELKOR_OEM_CHARSET");
    ::unsetenv("VELKOR_FS_CHARSET");
    ComposeTest::TearDown();
  }
  static cMSG WithSubject(const std::string& subject) {
    cMSG m;
    // Att marks the subject as file names; Loc makes the message local, so no inbound restriction
    // applies.
    m.attr |= cMSG::Att | cMSG::Loc;  // written here: any path may be named
    m.SetSubject(subject);
    return m;
  }
  bool LogHas(const std::string& line) const { return HasLine(LogNow(), line); }

  std::string inbound_;
  std::string out_;
  char cwd_[4096] = {};
};

// The subject splits on runs of blanks and drops trailing ones. Only a bare name gets the file
// inbound in front. A drive name, an absolute path or a relative path with a separator is kept as
// written. The file part is whatever follows the last "\", "/" or ":".
TEST_F(AttachTest, SubjectWordsAndTheirPaths) {
  Cfg.FileInbound = "C:\\FILES\\";
  cMSG m = WithSubject("C:\\IN\\A.ZIP  B.ZIP ");
  auto names = AttachNames(m);
  ASSERT_EQ(names, (std::vector<std::string>{"C:\\IN\\A.ZIP", "B.ZIP"}));
  EXPECT_EQ(ResolveAttach(names[0]), "C:\\IN\\A.ZIP");
  EXPECT_EQ(ResolveAttach(names[1]), "C:\\FILES\\B.ZIP");
  EXPECT_EQ(ResolveAttach("D:B.ZIP"), "D:B.ZIP");
  EXPECT_EQ(ResolveAttach("/abs/B.ZIP"), "/abs/B.ZIP");
  EXPECT_EQ(ResolveAttach("sub/B.ZIP"), "sub/B.ZIP");
  Cfg.FileInbound = "/var/in";  // a missing separator is supplied
  EXPECT_EQ(ResolveAttach("B.ZIP"), "/var/in/B.ZIP");
  Cfg.FileInbound.reset();
  EXPECT_EQ(ResolveAttach("B.ZIP"), "B.ZIP");

  EXPECT_EQ(AttachFilePart("C:\\IN\\A.ZIP"), "A.ZIP");
  EXPECT_EQ(AttachFilePart("/x/y\\A.ZIP"), "A.ZIP");
  EXPECT_EQ(AttachFilePart("C:A.ZIP"), "A.ZIP");
  EXPECT_EQ(AttachFilePart("A.ZIP"), "A.ZIP");
}

TEST_F(AttachTest, TwoSpaceSubjectOnRealFiles) {
  WriteFile(tmp_ / "other/A.ZIP", "aaaa");
  WriteFile(inbound_ + "B.ZIP", "bbbbbbbbbb");
  cMSG m = WithSubject(tmp_ / "other/A.ZIP" + "  B.ZIP ");
  // The size is 4 + 10 = 14 bytes; AttachesExist gives 1 because both files are there.
  EXPECT_EQ(AttachSize(m), 14);
  EXPECT_EQ(AttachesExist(m), 1);
  ASSERT_EQ(CopyAttaches(m, out_), 1);
  EXPECT_EQ(ReadFile(out_ + "A.ZIP"), "aaaa");
  EXPECT_EQ(ReadFile(out_ + "B.ZIP"), "bbbbbbbbbb");
  EXPECT_TRUE(LogHas("   Copy: '" + inbound_ + "B.ZIP' ==> " + out_ + "B.ZIP"));
}

// An empty or all-blank subject gives -1 for the size and 0 from every operation, and
// ForEachAttach never calls its function.
TEST_F(AttachTest, NoNamesIsAFailureEverywhere) {
  for (const char* subject : {"", "    "}) {
    cMSG m = WithSubject(subject);
    EXPECT_EQ(AttachSize(m), -1);
    EXPECT_EQ(AttachesExist(m), 0);
    EXPECT_EQ(DeleteAttaches(m), 0);
    EXPECT_EQ(CopyAttaches(m, out_), 0);
    EXPECT_EQ(MoveAttaches(m, out_), 0);
    EXPECT_EQ(ChangeAttachPath(m, out_), 0);
    EXPECT_EQ(ForEachAttach([](const std::string&) { return 1; }, m), 0);
  }
}

// The operation fails on "b", so "c" is never handed to it and the result is 0.
TEST_F(AttachTest, ForEachAttachStopsAtTheFirstFailure) {
  cMSG m = WithSubject("a b c");
  std::vector<std::string> seen;
  auto op = [&seen](const std::string& name) {
    seen.push_back(name);
    return name == "b" ? 0 : 1;
  };
  EXPECT_EQ(ForEachAttach(op, m), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

// A missing file adds nothing to the size but makes AttachesExist 0. Copy, move and delete still
// succeed on the other name and log the missing one. The move writes both names into the subject,
// missing one included, and the log ends with the missing line three times.
TEST_F(AttachTest, MissingFileAddsNothingAndIsOnlyLogged) {
  WriteFile(inbound_ + "HERE.ZIP", "123");
  cMSG m = WithSubject("GONE.ZIP HERE.ZIP");
  EXPECT_EQ(AttachSize(m), 3);
  EXPECT_EQ(AttachesExist(m), 0);
  std::string gone = "   File not found: '" + inbound_ + "GONE.ZIP'";

  EXPECT_EQ(CopyAttaches(m, out_), 1);
  EXPECT_TRUE(LogHas(gone));
  EXPECT_TRUE(Exists(out_ + "HERE.ZIP"));

  cMSG moved = m;
  // "out" is relative to the temporary directory the fixture changed into, so it names out_.
  EXPECT_EQ(MoveAttaches(moved, "out"), 1);
  EXPECT_EQ(moved.Subject(), "out/GONE.ZIP out/HERE.ZIP");
  EXPECT_EQ(ReadFile(out_ + "HERE.ZIP"), "123");

  EXPECT_EQ(DeleteAttaches(m), 1);
  auto lines = LogNow();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), gone), 3);
}

TEST_F(AttachTest, DeleteRemovesFilesAndLogsEach) {
  WriteFile(inbound_ + "A.ZIP", "a");
  WriteFile(inbound_ + "B.ZIP", "b");
  cMSG m = WithSubject("A.ZIP B.ZIP");
  // Both files go, and each removal has its own log line.
  EXPECT_EQ(DeleteAttaches(m), 1);
  EXPECT_FALSE(Exists(inbound_ + "A.ZIP"));
  EXPECT_FALSE(Exists(inbound_ + "B.ZIP"));
  EXPECT_TRUE(LogHas("   Delete: '" + inbound_ + "A.ZIP'"));
  EXPECT_TRUE(LogHas("   Delete: '" + inbound_ + "B.ZIP'"));
}

TEST_F(AttachTest, DeleteFailureStopsTheOperation) {
  // A non-empty directory cannot be unlinked.
  WriteFile(inbound_ + "DIR.ZIP/inner", "x");
  WriteFile(inbound_ + "B.ZIP", "b");
  cMSG m = WithSubject("DIR.ZIP B.ZIP");
  EXPECT_EQ(DeleteAttaches(m), 0);
  EXPECT_TRUE(LogHas("   Unable to delete: '" + inbound_ + "DIR.ZIP'"));
  EXPECT_TRUE(Exists(inbound_ + "B.ZIP"));  // later files are not touched
}

// A directory, a FIFO (whose open would wait for a writer) or a device
// (that never ends) is no file to send.
TEST_F(AttachTest, SizeOfSomethingThatIsNoFileIsAnError) {
  // A directory, a FIFO and /dev/zero each give -1 for the size with a "Not a regular file" line.
  // Each also gives 0 from AttachesExist and from CopyAttaches.
  WriteFile(inbound_ + "DIR.ZIP/inner", "x");
  ASSERT_EQ(::mkfifo((inbound_ + "PIPE.ZIP").c_str(), 0666), 0);
  for (std::string name : {inbound_ + "DIR.ZIP", inbound_ + "PIPE.ZIP", std::string("/dev/zero")}) {
    cMSG m = WithSubject(name);
    EXPECT_EQ(AttachSize(m), -1) << name;
    EXPECT_TRUE(LogHas("   Not a regular file: '" + name + "'")) << name;
    EXPECT_EQ(AttachesExist(m), 0) << name;
    EXPECT_EQ(CopyAttaches(m, "out"), 0) << name;
  }
  // Nothing was copied from /dev/zero into out/.
  EXPECT_FALSE(Exists(out_ + "zero"));
}

// A message from another node (no Local attribute) may name only files in
// the file inbound; a Local one any file.
TEST_F(AttachTest, ForeignMessagesReachOnlyTheFileInbound) {
  // LINK.ZIP lies inside the inbound but points at a file outside it, so the resolved target, not
  // the name, decides.
  WriteFile(tmp_ / "victim.txt", "keep\n");
  WriteFile(inbound_ + "A.ZIP", "a\n");
  ASSERT_EQ(::symlink((tmp_ / "victim.txt").c_str(), (inbound_ + "LINK.ZIP").c_str()), 0);
  struct {
    std::string name;
    bool allowed;
  } cases[] = {
      {"A.ZIP", true},
      {"NEW.ZIP", true},  // not there yet, but inside
      {inbound_ + "A.ZIP", true},
      {"/etc/hostname", false},
      {"../victim.txt", false},
      {"..", false},
      {".", false},
      {inbound_ + "../victim.txt", false},
      {"inbound/../victim.txt", false},
      {"LINK.ZIP", false},  // a link out of the inbound
      {"C:\\IN\\A.ZIP", false},
  };
  // A foreign message gets the expected verdict for each name; a local one may name anything. A
  // message with fromPacket set is judged as foreign whatever its Loc bit says.
  for (const auto& c : cases) {
    cMSG foreign = WithSubject(c.name);
    foreign.attr &= ~cMSG::Loc;
    EXPECT_EQ(AttachAllowed(foreign, c.name), c.allowed) << c.name;
    EXPECT_TRUE(AttachAllowed(WithSubject(c.name), c.name)) << c.name;
    // A Local bit that came in another node's packet counts for nothing.
    cMSG packed = WithSubject(c.name);
    packed.fromPacket = true;
    EXPECT_EQ(AttachAllowed(packed, c.name), c.allowed) << c.name;
  }
  // In a mixed subject the refused name is only logged and skipped. DeleteAttaches removes A.ZIP,
  // so the later copy finds it missing; both calls still return 1.
  cMSG foreign = WithSubject("../victim.txt A.ZIP");
  foreign.attr &= ~cMSG::Loc;
  EXPECT_EQ(DeleteAttaches(foreign), 1);
  EXPECT_EQ(CopyAttaches(foreign, "out"), 1);
  EXPECT_EQ(ReadFile(tmp_ / "victim.txt"), "keep\n");
  EXPECT_FALSE(Exists(out_ + "victim.txt"));
  EXPECT_FALSE(Exists(inbound_ + "A.ZIP"));
  EXPECT_TRUE(LogHas("   Not in the file inbound, left alone: '../victim.txt'"));
  // Without a file inbound nothing is theirs.
  Cfg.FileInbound.reset();
  EXPECT_FALSE(AttachAllowed(foreign, "A.ZIP"));
}

// A move of a foreign message's attaches leaves the names it may not move
// as they are in the subject: the message never names a file that was not
// moved.
TEST_F(AttachTest, MoveKeepsTheNamesItRefusedInTheSubject) {
  // The refused name stays as written, while B.ZIP moves and its new path replaces it in the
  // subject.
  WriteFile(tmp_ / "victim.txt", "keep\n");
  WriteFile(inbound_ + "B.ZIP", "b");
  cMSG foreign = WithSubject("../victim.txt B.ZIP");
  foreign.attr &= ~cMSG::Loc;
  ASSERT_EQ(MoveAttaches(foreign, out_), 1);
  EXPECT_EQ(foreign.Subject(), "../victim.txt " + out_ + "B.ZIP");
  EXPECT_EQ(ReadFile(out_ + "B.ZIP"), "b");
  EXPECT_FALSE(Exists(inbound_ + "B.ZIP"));
  EXPECT_EQ(ReadFile(tmp_ / "victim.txt"), "keep\n");
  EXPECT_FALSE(Exists(out_ + "victim.txt"));
}

// Only the names change and the file stays where it was. A missing separator is added, as with
// "/out". A directory that already ends in one, such as "D:\\OUT\\", is used as given. An empty
// directory leaves bare file names.
TEST_F(AttachTest, ChangePathRewritesTheSubjectOnly) {
  WriteFile(tmp_ / "src/A.ZIP", "a");
  cMSG m = WithSubject(tmp_ / "src/A.ZIP" + " B.ZIP");
  ASSERT_EQ(ChangeAttachPath(m, "/out"), 1);
  EXPECT_EQ(m.Subject(), "/out/A.ZIP /out/B.ZIP");
  EXPECT_TRUE(Exists(tmp_ / "src/A.ZIP"));
  ASSERT_EQ(ChangeAttachPath(m, "D:\\OUT\\"), 1);
  EXPECT_EQ(m.Subject(), "D:\\OUT\\A.ZIP D:\\OUT\\B.ZIP");
  ASSERT_EQ(ChangeAttachPath(m, ""), 1);  // an empty directory strips the paths
  EXPECT_EQ(m.Subject(), "A.ZIP B.ZIP");
}

TEST_F(AttachTest, NewSubjectMayHoldSeventyOneCharacters) {
  // "/" + dir + "/" + "A.ZIP" + " " + "/" + dir + "/" + "B.ZIP" = 2 * len(dir) + 15.
  std::string dir28 = "/" + std::string(28, 'd');
  cMSG ok = WithSubject("A.ZIP B.ZIP");
  ASSERT_EQ(ChangeAttachPath(ok, dir28), 1);
  EXPECT_EQ(ok.Subject().size(), 71u);

  // One more character makes 72, so the subject is refused, left unchanged and logged in full.
  std::string subject = "A.ZIP B.ZIPX";
  cMSG refused = WithSubject(subject);
  EXPECT_EQ(ChangeAttachPath(refused, dir28), 0);
  EXPECT_EQ(refused.Subject(), subject);
  std::string tooLong = dir28 + "/A.ZIP " + dir28 + "/B.ZIPX";
  ASSERT_EQ(tooLong.size(), 72u);
  EXPECT_TRUE(LogHas("New subject too long. '" + tooLong + "'"));

  WriteFile(inbound_ + "A.ZIP", "a");
  // The length is checked first, so a refused move leaves A.ZIP in the inbound.
  EXPECT_EQ(MoveAttaches(refused, dir28), 0);
  EXPECT_EQ(refused.Subject(), subject);
  EXPECT_TRUE(Exists(inbound_ + "A.ZIP"));  // checked before any file moves
}

TEST_F(AttachTest, MoveMovesFilesAndStoresTheNewSubject) {
  WriteFile(inbound_ + "A.ZIP", "aaa");
  WriteFile(inbound_ + "B.ZIP", "bb");
  // The move overwrites the old contents of out/B.ZIP.
  WriteFile(out_ + "B.ZIP", "old contents");
  cMSG m = WithSubject("A.ZIP B.ZIP");
  // The target has no trailing separator; the new subject gets one added and carries the full out_
  // path.
  ASSERT_EQ(MoveAttaches(m, tmp_ / "out"), 1);
  EXPECT_EQ(m.Subject(), out_ + "A.ZIP " + out_ + "B.ZIP");
  EXPECT_FALSE(Exists(inbound_ + "A.ZIP"));
  EXPECT_EQ(ReadFile(out_ + "A.ZIP"), "aaa");
  EXPECT_EQ(ReadFile(out_ + "B.ZIP"), "bb");
  EXPECT_TRUE(LogHas("   Move: '" + inbound_ + "A.ZIP' ==> " + out_ + "A.ZIP"));
}

TEST_F(AttachTest, MoveFailingHalfwayKeepsTheSubject) {
  WriteFile(inbound_ + "A.ZIP", "aaa");
  WriteFile(inbound_ + "B.ZIP", "bb");
  WriteFile(inbound_ + "C.ZIP", "c");
  // A directory named B.ZIP in out/ makes B.ZIP fail to move there.
  WriteFile(out_ + "B.ZIP/blocker", "");  // B.ZIP cannot be written there
  cMSG m = WithSubject("A.ZIP B.ZIP C.ZIP");
  // A.ZIP is already moved and stays moved, and C.ZIP is never tried. The subject keeps the old
  // names, and the log names the target as it was given.
  EXPECT_EQ(MoveAttaches(m, "out"), 0);
  EXPECT_EQ(m.Subject(), "A.ZIP B.ZIP C.ZIP");
  EXPECT_EQ(ReadFile(out_ + "A.ZIP"), "aaa");  // moved before the failure: stays moved
  EXPECT_FALSE(Exists(inbound_ + "A.ZIP"));
  EXPECT_EQ(ReadFile(inbound_ + "B.ZIP"), "bb");
  EXPECT_TRUE(Exists(inbound_ + "C.ZIP"));
  EXPECT_FALSE(Exists(out_ + "C.ZIP"));
  EXPECT_TRUE(LogHas("   Unable to move file '" + inbound_ + "B.ZIP' to out/B.ZIP"));
}

TEST_F(AttachTest, CopyFailureIsLoggedAndStops) {
  WriteFile(inbound_ + "A.ZIP", "aaa");
  cMSG m = WithSubject("A.ZIP");
  // A copy into a missing directory fails, is logged with the full target and leaves the source in
  // place.
  EXPECT_EQ(CopyAttaches(m, tmp_ / "no/such/dir"), 0);
  EXPECT_TRUE(
      LogHas("   Unable to copy file '" + inbound_ + "A.ZIP' to " + tmp_ / "no/such/dir/A.ZIP"));
  EXPECT_TRUE(Exists(inbound_ + "A.ZIP"));
}

TEST_F(AttachTest, MoveOrCopyIntoTheFilesOwnDirectoryKeepsIt) {
  WriteFile(inbound_ + "A.ZIP", "precious");
  cMSG m = WithSubject("A.ZIP");
  // A copy or move onto the file itself succeeds and keeps its contents. The move still writes the
  // full inbound path into the subject.
  EXPECT_EQ(CopyAttaches(m, inbound_), 1);
  EXPECT_EQ(ReadFile(inbound_ + "A.ZIP"), "precious");
  EXPECT_EQ(MoveAttaches(m, inbound_), 1);
  EXPECT_EQ(ReadFile(inbound_ + "A.ZIP"), "precious");
  EXPECT_EQ(m.Subject(), inbound_ + "A.ZIP");
}

TEST_F(AttachTest, HiddenFilesCountAsMissingWithSkipHiddenFiles) {
  WriteFile(inbound_ + ".hidden.zip", "x");
  WriteFile(inbound_ + "SEEN.ZIP", "x");
  cMSG m = WithSubject("SEEN.ZIP .hidden.zip");
  EXPECT_EQ(AttachesExist(m), 1);
  // With SkipHiddenFiles a name starting with a dot counts as missing, so AttachesExist drops to
  // 0.
  Cfg.SkipHiddenFiles = true;
  EXPECT_EQ(AttachesExist(m), 0);
  EXPECT_EQ(AttachesExist(WithSubject("SEEN.ZIP")), 1);
}

TEST_F(AttachTest, CyrillicOemNamesReachTheFileSystemConverted) {
  // The subject holds the name in CP866 and the file on disk carries the UTF-8 form. Existence,
  // size, copy and delete all find it through that conversion.
  const std::string oem = "\xE4\xA0\xA9\xAB.zip";                 // CP866
  const std::string fs = "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.zip";  // UTF-8
  WriteFile(inbound_ + fs, "12345");
  cMSG m = WithSubject(oem);
  EXPECT_EQ(AttachesExist(m), 1);
  EXPECT_EQ(AttachSize(m), 5);
  ASSERT_EQ(CopyAttaches(m, out_), 1);
  EXPECT_EQ(ReadFile(out_ + fs), "12345");
  // The copy is made under the file-system name; no file with the raw OEM bytes appears.
  EXPECT_FALSE(Exists(out_ + oem));
  // Log lines show the name in the locale's charset (UTF-8 here), as the
  // file system has it and a terminal reads it.
  EXPECT_TRUE(LogHas("   Copy: '" + inbound_ + fs + "' ==> " + out_ + fs));
  ASSERT_EQ(DeleteAttaches(m), 1);
  EXPECT_FALSE(Exists(inbound_ + fs));
}

// FileInboundScope objects stack. A rule with a FileInbound replaces the current one while its
// scope lives. A rule without one, or a null rule, keeps the outer value. Closing a scope brings
// back the one before it, and with no scope left CurrentFileInbound points at the configured
// inbound.
TEST_F(AttachTest, RuleFileInboundStandsInWhileTheScopeLives) {
  RuleSettings rule;
  rule.FileInbound = tmp_ / "rule/";
  RuleSettings inner;
  inner.FileInbound = tmp_ / "inner/";
  RuleSettings without;
  EXPECT_EQ(ResolveAttach("A"), inbound_ + "A");
  {
    FileInboundScope scope(&rule);
    EXPECT_EQ(ResolveAttach("A"), tmp_ / "rule/A");
    {
      FileInboundScope nested(&inner);
      EXPECT_EQ(ResolveAttach("A"), tmp_ / "inner/A");
    }
    {
      FileInboundScope none(&without);
      FileInboundScope null(nullptr);
      EXPECT_EQ(ResolveAttach("A"), tmp_ / "rule/A");
    }
    EXPECT_EQ(ResolveAttach("A"), tmp_ / "rule/A");
  }
  EXPECT_EQ(ResolveAttach("A"), inbound_ + "A");
  EXPECT_EQ(*CurrentFileInbound(), inbound_);
}

}  // namespace
