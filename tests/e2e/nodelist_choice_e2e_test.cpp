// "Nodelist:" with a mask over lists named by their day of the year: the
// newest list is used, also in January beside last December's list.
#include "rules_e2e_fixture.h"

namespace {

std::string List(const std::string& first_line, int node) {
  return first_line + "Zone,2,Europe,Moscow,Sysop,-Unpublished-,300,CM\r\n"
                      "Host,5020,Moscow,Moscow,Sysop,-Unpublished-,300,CM\r\n," +
         std::to_string(node) + ",Node,Moscow,Sysop,-Unpublished-,300,CM\r\n\x1a";
}

TEST_F(RulesE2eTest, TheNewestNodelistIsUsedAcrossTheTurnOfTheYear) {
  const struct {
    const char* what;
    std::string old_header, new_header;
  } cases[] = {
      {"day numbers", "", ""},
      {"issue dates", ";A Sunday, December 28, 2025 -- Day number 362 : 11111\r\n",
       ";A Friday, January 2, 2026 -- Day number 002 : 22222\r\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_ / "net");
    std::filesystem::remove_all(dir_ / "listed");
    std::filesystem::remove(dir_ / "velkor.log");
    std::filesystem::remove(dir_ / "velkor.ndl");
    Dirs({"net", "listed"});
    // Last year's list has node 10, this year's node 20.
    WriteFile(dir_ / "NODELIST.362", List(c.old_header, 10));
    WriteFile(dir_ / "NODELIST.002", List(c.new_header, 20));
    MsgSpec to10{.subject = "to 10", .to = "2:5020/10"};
    MsgSpec to20{.subject = "to 20", .to = "2:5020/20"};
    WriteMsgs(dir_ / "net", {to10, to20});
    Config(
        "Nodelist: \"NODELIST.*\"\n"
        "ScanDir: \"net\"\nMask: * * * # * *\nAction: Copy \"listed\"\n");
    RunResult r = Run();
    ASSERT_EQ(r.status, 0) << c.what << r.out;
    ASSERT_EQ(Names("listed"), Files{"1.msg"}) << c.what;
    EXPECT_EQ(Msg("listed", "1.msg").subject, "to 20") << c.what;
    EXPECT_TRUE(Logged("Nodelist 'NODELIST.002' is the newest of 2 matching 'NODELIST.*'"))
        << c.what;
  }
}

}  // namespace
