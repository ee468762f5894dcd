/*
 * Runs rule actions through a scan of a message base. The fixture makes an inbound base in_ and a
 * ScanDir block on it with a catch-all mask; each test adds actions, stores netmail, calls
 * ScanBase and then checks the log, the files and the base. The tests expect 1 from ScanBase when
 * the actions go through and 0 when one of them fails.
 */
#include <gtest/gtest.h>

#include "outbound/outbound_settings.h"
#include "rules_fixture.h"
#include "support/file_size_limit.h"

namespace {

class FileActionTest : public RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    in_ = BaseDir("in");
    dir_ = AddBlock(in_);
    AddMask(dir_, MaskJoinCode::Stop, "*");
  }
  // Fails the test, printing error_, if the factory returned nothing; the block then takes
  // ownership of the action.
  Action* Add(std::unique_ptr<Action> action) {
    EXPECT_TRUE(action) << error_;
    return dir_->AppendAction(std::move(action));
  }
  // Every call rewrites the same t.tpl and returns its path.
  std::string TemplateFile(const std::string& text) {
    std::string path = tmp_ / "t.tpl";
    WriteFile(path, text);
    return path;
  }
  // A message with Att whose subject names files of the inbound.
  void StoreAttach(const std::string& subject) {
    cMSG m = Netmail(subject);
    m.attr |= cMSG::Att;
    Store(in_, m);
  }

  std::string in_;
  ScanDir* dir_ = nullptr;
  std::string error_;
};

TEST_F(FileActionTest, FlagCreatesAnEmptyFileWithItsDirectories) {
  Store(in_, Netmail());
  std::string flag = tmp_ / "flags/sub/poll.now";
  Add(MakeFileAction(ActionCode::Flag, flag, dir_));
  // The flag is created together with its missing directories.
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_TRUE(Logged("Create file " + flag));
  EXPECT_TRUE(Exists(flag));
  EXPECT_EQ(ReadFile(flag), "");
  WriteFile(flag, "old");
  EXPECT_EQ(ScanBase(*dir_), 1);
  // An existing flag is truncated to empty, not kept.
  EXPECT_EQ(ReadFile(flag), "");  // truncated
}

TEST_F(FileActionTest, FlagThatCannotBeCreatedStops) {
  Store(in_, Netmail());
  // A file stands where the flag's directory should be, so creation fails and the scan gives 0.
  WriteFile(tmp_ / "plain", "a file, not a directory");
  std::string flag = tmp_ / "plain/poll.now";
  Add(MakeFileAction(ActionCode::Flag, flag, dir_));
  EXPECT_EQ(ScanBase(*dir_), 0);
  EXPECT_TRUE(Logged("Error creating file " + flag));
}

TEST_F(FileActionTest, WriteFileAndAppendToFile) {
  Store(in_, Netmail("alpha"));
  Store(in_, Netmail("beta"));
  std::string report = tmp_ / "report.txt";
  std::string log = tmp_ / "all.txt";
  WriteFile(report, "old\n");
  WriteFile(log, "old\n");
  Add(MakeWriteFileAction(ActionCode::WriteFile, TemplateFile("Subject: @Subject\n"), report, dir_,
                          &error_));
  Add(MakeWriteFileAction(ActionCode::AppendToFile, TemplateFile("Subject: @Subject\n"), log, dir_,
                          &error_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_TRUE(Logged("Create file " + report));
  EXPECT_TRUE(Logged("Append to file " + log));
  // WriteFile replaces the file for each message, so only the last one, beta, is left;
  // AppendToFile keeps the old text and adds one line per message.
  EXPECT_EQ(ReadFile(report), "Subject: beta\n");
  EXPECT_EQ(ReadFile(log), "old\nSubject: alpha\nSubject: beta\n");
}

TEST_F(FileActionTest, WriteFileIntoAMissingDirectoryStops) {
  Store(in_, Netmail());
  Add(MakeWriteFileAction(ActionCode::WriteFile, TemplateFile("x\n"), tmp_ / "no/dir/out.txt", dir_,
                          &error_));
  EXPECT_EQ(ScanBase(*dir_), 0);
}

TEST_F(FileActionTest, DelFileNeverFails) {
  Store(in_, Netmail());
  std::string victim = tmp_ / "victim";
  WriteFile(victim, "x");
  Add(MakeFileAction(ActionCode::DelFile, victim, dir_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_FALSE(Exists(victim));
  // On the second scan the file is already gone, yet the action still succeeds and logs its line,
  // which makes two log lines.
  EXPECT_EQ(ScanBase(*dir_), 1);  // missing now: only the line
  EXPECT_EQ(LogCount("Delete file " + victim), 2);
}

TEST_F(FileActionTest, CallReportsTheExitCodeAndGoesOn) {
  Store(in_, Netmail("alpha"));
  Store(in_, Netmail("beta"));
  std::string out = tmp_ / "called";
  Add(MakeCallAction("echo @Subject >> " + out + "; exit 3", dir_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  // The exit code 3 is logged but does not stop the scan, and the command runs once for each
  // message.
  EXPECT_EQ(LogCount("Done execution. Error code == 3"), 2);
  EXPECT_EQ(ReadFile(out), "alpha\nbeta\n");
  EXPECT_EQ(LogCount("Execute programm echo "), 2);
}

TEST_F(FileActionTest, CallPassesMessageTextAsOneWord) {
  std::string marker = tmp_ / "pwned";
  // The subject holds a semicolon and a command; the substitution must pass it as one word so that
  // touch never runs.
  Store(in_, Netmail("x; touch " + marker));
  std::string out = tmp_ / "args";
  Add(MakeCallAction("printf '%s|' @Subject > " + out, dir_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_FALSE(Exists(marker));
  // printf '%s|' writes each argument followed by |, so a single | shows that exactly one argument
  // arrived.
  EXPECT_EQ(ReadFile(out), "x; touch " + marker + "|");
}

TEST_F(FileActionTest, CallWithTemplateFileForTheRunOnly) {
  Store(in_, Netmail("alpha"));
  std::string file = tmp_ / "msg.txt";
  std::string seen = tmp_ / "seen";
  // The template is written to file for the command to read and is removed after the run.
  Add(MakeCallTemplateAction(TemplateFile("From @FromName\n"), file, "cp " + file + " " + seen,
                             dir_, &error_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_EQ(ReadFile(seen), "From John Smith\n");
  EXPECT_FALSE(Exists(file));
  EXPECT_TRUE(Logged("Done execution. Error code == 0"));
}

TEST_F(FileActionTest, CallWhoseTemplateFileFailsToWriteLeavesNoPartOfIt) {
  Store(in_, Netmail("alpha"));
  std::string file = tmp_ / "msg.txt";
  std::string seen = tmp_ / "seen";
  Add(MakeCallTemplateAction(TemplateFile("From @FromName\n"), file, "cp " + file + " " + seen,
                             dir_, &error_));
  int result;
  {
    FileSizeLimit limit(8);  // the 16 bytes of output fail half-written
    result = ScanBase(*dir_);
  }
  EXPECT_EQ(result, 0);
  // The failed write stops the action before the command runs, and the half-written file is
  // removed.
  EXPECT_FALSE(Exists(seen));  // the command did not run
  EXPECT_FALSE(Exists(file));
}

TEST_F(FileActionTest, AttachActionsLeaveMessagesWithoutAttAlone) {
  std::string inbound = tmp_ / "inbound/";
  WriteFile(inbound + "a.zip", "data");
  Cfg.FileInbound = inbound;
  // No Att flag, so none of the attach actions below touches this message.
  Store(in_, Netmail("a.zip"));  // no Att
  platform::MakeDirectory(tmp_ / "target");
  Add(MakePlainAction(ActionCode::DeleteAttach, dir_));
  Add(MakeAttachPathAction(ActionCode::ChangePath, "", dir_, &error_));
  Add(MakeAttachPathAction(ActionCode::MoveAttach, tmp_ / "target", dir_, &error_));
  Add(MakeAttachPathAction(ActionCode::CopyAttach, tmp_ / "target", dir_, &error_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_EQ(LogCount("attached files"), 0);
  EXPECT_TRUE(Exists(inbound + "a.zip"));
  EXPECT_TRUE(ListDir(tmp_ / "target").empty());
  // The subject is left unchanged.
  EXPECT_EQ(ReadBase(in_).at(0).Subject(), "a.zip");
}

TEST_F(FileActionTest, DeleteAttachUsesTheBlockFileInbound) {
  std::string global = tmp_ / "global/";
  std::string own = tmp_ / "own/";
  WriteFile(global + "a.zip", "global");
  WriteFile(own + "a.zip", "own");
  // The block's own FileInbound wins over the global one.
  Cfg.FileInbound = global;
  dir_->FileInbound = own;
  StoreAttach("a.zip");
  Add(MakePlainAction(ActionCode::DeleteAttach, dir_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_TRUE(Logged("Delete files attached to " + in_ + "1.msg"));
  EXPECT_FALSE(Exists(own + "a.zip"));
  EXPECT_TRUE(Exists(global + "a.zip"));
  EXPECT_EQ(ReadBase(in_).size(), 1u);  // the message itself stays
}

TEST_F(FileActionTest, ChangePathAndStripPath) {
  StoreAttach("/old/dir/a.zip /old/b.zip");
  Add(MakeAttachPathAction(ActionCode::ChangePath, "", dir_, &error_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_TRUE(Logged("Strip path to attached files in " + in_ + "1.msg"));
  EXPECT_EQ(ReadBase(in_).at(0).Subject(), "a.zip b.zip");

  // DoLists is cleared and DoListState reset, so the second scan works with a fresh mask and only
  // the new ChangePath action.
  dir_->DoLists.Clear();
  dir_->DoListState = ScanDir::DoListStateCode::NoMask;
  AddMask(dir_, MaskJoinCode::Stop, "*");
  Add(MakeAttachPathAction(ActionCode::ChangePath, "/new/", dir_, &error_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_TRUE(Logged("Change path to attached files in " + in_ + "1.msg to /new/"));
  EXPECT_EQ(ReadBase(in_).at(0).Subject(), "/new/a.zip /new/b.zip");
}

TEST_F(FileActionTest, MoveAttachAndCopyAttach) {
  std::string inbound = tmp_ / "inbound/";
  std::string moved = tmp_ / "moved/";
  std::string copied = tmp_ / "copied/";
  WriteFile(inbound + "a.zip", "data-a");
  platform::MakeDirectory(moved);
  platform::MakeDirectory(copied);
  Cfg.FileInbound = inbound;
  StoreAttach("a.zip");
  // The copy comes before the move, so it still finds the file in the inbound; after the move the
  // subject names the file's new place.
  Add(MakeAttachPathAction(ActionCode::CopyAttach, copied, dir_, &error_));
  Add(MakeAttachPathAction(ActionCode::MoveAttach, moved, dir_, &error_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  EXPECT_TRUE(Logged("Copy attached files in " + in_ + "1.msg to " + copied));
  EXPECT_TRUE(Logged("Move attached files in " + in_ + "1.msg to " + moved));
  EXPECT_EQ(ReadFile(copied + "a.zip"), "data-a");
  EXPECT_EQ(ReadFile(moved + "a.zip"), "data-a");
  EXPECT_FALSE(Exists(inbound + "a.zip"));
  EXPECT_EQ(ReadBase(in_).at(0).Subject(), moved + "a.zip");
}

TEST_F(FileActionTest, PathArgumentChecks) {
  std::string existing = tmp_ / "d";
  platform::MakeDirectory(existing);
  // A path of 72 characters is accepted and one of 73 is refused.
  EXPECT_TRUE(MakeAttachPathAction(ActionCode::ChangePath, std::string(72, 'p'), dir_, &error_));
  EXPECT_FALSE(MakeAttachPathAction(ActionCode::ChangePath, std::string(73, 'p'), dir_, &error_));
  EXPECT_EQ(error_, "New path too long");
  EXPECT_FALSE(MakeAttachPathAction(ActionCode::MoveAttach, tmp_ / "none", dir_, &error_));
  EXPECT_EQ(error_, "Target directory not found.");
  EXPECT_FALSE(MakeAttachPathAction(ActionCode::CopyAttach, tmp_ / "none", dir_, &error_));
  EXPECT_EQ(error_, "Target directory not found.");

  // A directory with a path longer than 72 characters.
  std::string deep = tmp_ / std::string(80, 'd');
  platform::MakeDirectory(deep);
  // The same long directory is refused for MoveAttach but accepted for CopyAttach.
  EXPECT_FALSE(MakeAttachPathAction(ActionCode::MoveAttach, deep, dir_, &error_));
  EXPECT_EQ(error_, "New path too long");
  EXPECT_TRUE(MakeAttachPathAction(ActionCode::CopyAttach, deep, dir_, &error_));
}

TEST_F(FileActionTest, RouteAndPollChecks) {
  // % and %.0 forms and a full address are accepted for Route; a bare * is refused.
  EXPECT_TRUE(
      MakeRouteAction(ActionCode::Route, FlavourCrash, FtnAddr::FromText("%"), dir_, &error_));
  EXPECT_TRUE(
      MakeRouteAction(ActionCode::Route, FlavourHold, FtnAddr::FromText("%.0"), dir_, &error_));
  EXPECT_TRUE(MakeRouteAction(ActionCode::Route, FlavourHold, FtnAddr::FromText("2:5020/1"), dir_,
                              &error_));
  EXPECT_FALSE(
      MakeRouteAction(ActionCode::Route, FlavourHold, FtnAddr::FromText("*"), dir_, &error_));
  EXPECT_EQ(error_, "Invalid routing address.");
  // A wildcard node number is refused for Poll.
  EXPECT_FALSE(
      MakeRouteAction(ActionCode::Poll, FlavourHold, FtnAddr::FromText("2:5020/*"), dir_, &error_));
  EXPECT_EQ(error_, "Invalid poll address.");

  // A route hook block refuses Route but accepts Poll.
  ScanDir* hook = AddScanDir(MakeRouteHookScanDir(true));
  EXPECT_FALSE(
      MakeRouteAction(ActionCode::Route, FlavourHold, FtnAddr::FromText("%"), hook, &error_));
  EXPECT_EQ(error_, "You can not use the Action Route in 'ScanDir: @AfterRoute|@BeforeRoute'");
  EXPECT_TRUE(
      MakeRouteAction(ActionCode::Poll, FlavourHold, FtnAddr::FromText("%"), hook, &error_));
}

TEST_F(FileActionTest, RouteRunsTheHookBlocksRecordedInTheAction) {
  std::string error;
  // Routing needs the main address and an outbound directory to be set.
  ASSERT_TRUE(SetMainAddress(FtnAddr::FromText("2:5020/1"), &error));
  std::string outbound = tmp_ / "outbound";
  SetOutboundDirectory(outbound);
  std::string copies = BaseDir("copies");
  Store(in_, Netmail("alpha"));

  ScanDir* before = AddScanDir(MakeRouteHookScanDir(true));
  AddMask(before, MaskJoinCode::Stop, "*");
  before->AppendAction(MakeDisplayAction("Before: @MsgRoutedVia", before));
  ScanDir* after = AddScanDir(MakeRouteHookScanDir(false));
  AddMask(after, MaskJoinCode::Stop, "*");
  AddCopy(after, copies);

  Add(MakeRouteAction(ActionCode::Route, FlavourCrash, FtnAddr::FromText("%"), dir_, &error_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  // The outbound settings are reset once the scan is done so that they do not carry over into
  // other tests.
  ResetOutboundSettings();

  EXPECT_TRUE(Logged("Before: 2:5020/2"));
  // Routed and killed (KillRoutedMessage Always); the AfterRoute copy
  // carries the Via line added for routing.
  EXPECT_TRUE(MsgFiles(in_).empty());
  std::vector<cMSG> copied = ReadBase(copies);
  ASSERT_EQ(copied.size(), 1u);
  // The copy made by the AfterRoute block carries exactly one Via line from routing.
  EXPECT_EQ(copied[0].CountLoops("Velkor"), 1);
  bool packet = false;
  // Routing left a file ending in .cut in the outbound.
  for (const auto& name : ListDir(outbound))
    packet |= name.size() > 4 && name.substr(name.size() - 4) == ".cut";
  EXPECT_TRUE(packet);
}

TEST_F(FileActionTest, PollCreatesAFlowFile) {
  std::string error;
  ASSERT_TRUE(SetMainAddress(FtnAddr::FromText("2:5020/1"), &error));
  std::string outbound = tmp_ / "outbound";
  SetOutboundDirectory(outbound);
  Store(in_, Netmail("alpha"));
  Add(MakeRouteAction(ActionCode::Poll, FlavourCrash, FtnAddr::FromText("2:5020/7"), dir_,
                      &error_));
  EXPECT_EQ(ScanBase(*dir_), 1);
  ResetOutboundSettings();
  EXPECT_TRUE(Logged("Poll 2:5020/7"));
  bool flow = false;
  // Polling left a file ending in .clo in the outbound.
  for (const auto& name : ListDir(outbound))
    flow |= name.size() > 4 && name.substr(name.size() - 4) == ".clo";
  EXPECT_TRUE(flow);
  // Polling leaves the message in the base.
  EXPECT_EQ(MsgFiles(in_).size(), 1u);
}

}  // namespace
