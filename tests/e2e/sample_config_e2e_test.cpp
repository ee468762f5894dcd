// The sample configuration (examples/velkor.cfg.sample), with every
// statement and the files it names (examples/etc/velkor), is a configuration
// the check mode accepts once its paths point at a node's directories; and
// the check writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/file_util.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Every file below root, relative, with its size.
std::vector<std::string> Snapshot(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string line = fs::relative(e.path(), root).string();
    if (e.is_regular_file()) {
      line += ' ';
      line += std::to_string(e.file_size());
    }
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SampleConfigTest, EveryStatementOfTheSampleChecksGood) {
  TempDir dir;
  const std::string root = dir.path();
  // The sample's directories, moved below the test's own.
  const std::vector<std::pair<std::string, std::string>> moves = {
      {"/var/log/ftn", root + "/log"},
      {"/var/spool/ftn", root + "/spool"},
      {"/var/lib/ftn", root + "/lib"},
      {"/etc/velkor", root + "/etc"},
  };
  std::string config = ReadFile(SourceDir() + "/examples/velkor.cfg.sample");
  ASSERT_FALSE(config.empty());
  for (const auto& [from, to] : moves) config = ReplaceAll(config, from, to);
  WriteFile(root + "/etc/velkor.cfg", config);

  for (const char* sub : {"log", "lib/nodelist", "spool/outbound", "spool/apkt", "spool/tempmail",
                          "spool/badmail", "spool/inbound", "spool/netmail", "spool/loops",
                          "spool/sent-files", "spool/files", "spool/msgbase"}) {
    fs::create_directories(root + "/" + sub);
  }
  // The include, the templates and the character map it names: the ones
  // shipped beside it.
  for (const auto& e : fs::directory_iterator(SourceDir() + "/examples/etc/velkor"))
    fs::copy_file(e.path(), root + "/etc/" + e.path().filename().string());
  fs::copy_file(SharedDir() + "/data/real/nodelists/NODELIST.362",
                root + "/lib/nodelist/NODELIST.362");
  fs::copy_file(SharedDir() + "/data/real/pointlists/R48PNT", root + "/lib/nodelist/R48PNT");

  // The Squish and JAM areas of the sample, made by a run of Velkor itself.
  WriteFile(root + "/make-areas.cfg",
            "Address: 2:5020/1\nCreateMissingBase\n"
            "ScanDir: \"$" +
                root +
                "/spool/msgbase/netmail\"\n"
                "ScanDir: \"@" +
                root + "/spool/msgbase/personal\"\n");
  RunResult made = RunVelkor({"-c", "make-areas.cfg"}, {root});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  ASSERT_TRUE(fs::exists(root + "/spool/msgbase/netmail.sqd")) << made.out;
  ASSERT_TRUE(fs::exists(root + "/spool/msgbase/personal.jhr")) << made.out;

  const std::vector<std::string> before = Snapshot(root);
  RunResult r = RunVelkor({"-n", "-c", "etc/velkor.cfg"}, {root});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Configuration 'etc/velkor.cfg' is good."), std::string::npos) << r.out;
  // A check writes nothing: no log, no index, no timestamp, no semaphore.
  EXPECT_EQ(Snapshot(root), before);
}

}  // namespace
