/*
 * Tests the global own-address state: the one main address set by SetMainAddress, the AKA list
 * that AddAka fills in configuration order, and the queries ChooseAka, IsOwnAddress and
 * FillOwnZone that read both. Each test starts and ends with ResetRunState, and the table-driven
 * tests also call ClearOwnAddresses for every case, so no address carries over from one case to
 * the next. Errors come back as exact message strings through an optional string pointer, which
 * many calls pass as null. One test sends the log's screen output to a temporary file to read the
 * debug line that AddAka writes at threshold 5.
 */
#include "ftn/own_address.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "run/log_stream.h"
#include "run/run_state.h"

namespace {

FtnAddr Addr(const char* text) {
  return FtnAddr::FromText(text);
}

// Own addresses are global; every test starts and ends without any.
class OwnAddressTest : public testing::Test {
 protected:
  // Resetting on both sides means a failing test cannot leave a main address or AKAs behind for
  // the next one.
  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }

  // Renders AkaList as "own mask" strings in list order, so one comparison checks both the order
  // and how each mask is normalised.
  std::vector<std::string> AkaTexts() const {
    std::vector<std::string> texts;
    for (const tAka& aka : AkaList) texts.push_back(aka.OwnAddr.Text() + " " + aka.DestMask.Text());
    return texts;
  }
};

TEST_F(OwnAddressTest, MainAddressChecks) {
  const struct {
    const char* first;   // an earlier "Address:", or null
    const char* second;  // the address under test
    const char* error;   // null when accepted
  } cases[] = {
      {nullptr, "2:345/67", nullptr},
      {nullptr, "2:345/67.1", nullptr},
      {nullptr, "2:345", "Invalid FTN Address."},
      {nullptr, "2:345/*", "You can't use mask in our address."},
      {nullptr, "!2:345/67", "You can't use mask in our address."},
      {nullptr, "2:345/67.&", "You can't use mask in our address."},
      // A second statement is refused even with the same address, and
      // before its own address is looked at.
      {"2:345/67", "2:345/67", "Address already defined."},
      {"2:345/67", "2:345", "Address already defined."},
  };
  for (const auto& c : cases) {
    // Needed per case: a main address left by the previous case would make every later case fail
    // with "Address already defined."
    ClearOwnAddresses();
    std::string error;
    if (c.first) {
      ASSERT_TRUE(SetMainAddress(Addr(c.first), &error)) << error;
    }
    // Captured so a refused call can be shown to leave MainAddress as it was.
    const FtnAddr before = MainAddress;
    // The first call may have written to error, so it is cleared and only the second call's
    // message is compared.
    error.clear();
    bool ok = SetMainAddress(Addr(c.second), &error);
    if (c.error) {
      EXPECT_FALSE(ok) << c.second;
      EXPECT_EQ(error, c.error) << c.second;
      EXPECT_EQ(MainAddress, before) << c.second;
    } else {
      EXPECT_TRUE(ok) << c.second << ": " << error;
      EXPECT_EQ(MainAddress, Addr(c.second));
    }
  }
}

// With no Address: statement, MainAddress is invalid and equal to a default-constructed FtnAddr.
TEST_F(OwnAddressTest, MainAddressStartsAbsent) {
  EXPECT_FALSE(MainAddress.IsValid());
  EXPECT_EQ(MainAddress, FtnAddr());
}

TEST_F(OwnAddressTest, AkaChecks) {
  const struct {
    const char* own;
    const char* mask;
    const char* error;
  } cases[] = {
      {"2:345/67.1", "2:*/*", nullptr},
      {"1:1/1", "*", nullptr},
      {"1:1/1", "!2:345/*", nullptr},
      {"2:345", "*", "Invalid our addres."},
      {"2:345", "2:345", "Invalid our addres."},  // first failing check wins
      {"2:345/*", "*", "Our AKA Address should do not be a mask."},
      {"*", "2:345", "Our AKA Address should do not be a mask."},
      {"1:1/1", "2:345", "Invalid mask."},
  };
  // A refused AKA is not added at all, so the list stays empty. The checks run in a fixed order:
  // invalid own address, then own address being a mask, then invalid mask. So "*" as own fails as
  // a mask even though its mask "2:345" is also invalid.
  for (const auto& c : cases) {
    ClearOwnAddresses();
    std::string error;
    bool ok = AddAka(Addr(c.own), Addr(c.mask), &error);
    if (c.error) {
      EXPECT_FALSE(ok) << c.own << " " << c.mask;
      EXPECT_EQ(error, c.error) << c.own << " " << c.mask;
      EXPECT_TRUE(AkaList.Empty());
    } else {
      EXPECT_TRUE(ok) << c.own << " " << c.mask << ": " << error;
      EXPECT_EQ(AkaTexts(),
                std::vector<std::string>{Addr(c.own).Text() + " " + Addr(c.mask).Text()});
    }
  }
}

// AKAs keep the order in which they were added, and adding them before SetMainAddress is accepted.
TEST_F(OwnAddressTest, AkasKeepConfigurationOrderAndIgnoreAddressOrder) {
  // "Aka:" may come before "Address:".
  ASSERT_TRUE(AddAka(Addr("2:345/67.1"), Addr("2:*/*"), nullptr));
  ASSERT_TRUE(AddAka(Addr("1:1/1"), Addr("*"), nullptr));
  ASSERT_TRUE(SetMainAddress(Addr("2:345/67"), nullptr));
  EXPECT_EQ(AkaTexts(), (std::vector<std::string>{"2:345/67.1 2:*/*", "1:1/1 *:*/*.*"}));
}

TEST_F(OwnAddressTest, AddAkaWritesDebugLine) {
  std::FILE* screen = std::tmpfile();
  ASSERT_NE(screen, nullptr);
  // Saved so the threshold and screen are restored before the first ASSERT, which could otherwise
  // return early and leave the log writing into the temporary file.
  const int threshold = Log.Threshold();
  Log.SetScreen(screen);
  Log.SetThreshold(5);
  bool ok = AddAka(Addr("2:345/67.1"), Addr("!2:345/*"), nullptr);
  Log.SetThreshold(threshold);
  Log.SetScreen(stdout);
  ASSERT_TRUE(ok);
  // The log wrote through the same FILE*, which leaves its position at the end; rewinding lets
  // fgets read the first line.
  std::rewind(screen);
  char line[200] = "";
  ASSERT_NE(std::fgets(line, sizeof line, screen), nullptr);
  std::fclose(screen);
  EXPECT_STREQ(line, "AddAka: 2:345/67.1 !2:345/*\n");
}

// With an empty AKA list, every destination gets the main address whatever its zone.
TEST_F(OwnAddressTest, ChooseAkaWithoutAkasIsMainAddress) {
  ASSERT_TRUE(SetMainAddress(Addr("2:345/67"), nullptr));
  for (const char* dest : {"1:2/3", "2:345/10.5", "3:1/1"}) {
    EXPECT_EQ(ChooseAka(Addr(dest)), MainAddress) << dest;
  }
}

TEST_F(OwnAddressTest, ChooseAkaTakesFirstMatchingMask) {
  ASSERT_TRUE(SetMainAddress(Addr("2:345/67"), nullptr));
  ASSERT_TRUE(AddAka(Addr("2:345/67.1"), Addr("2:*/*"), nullptr));
  ASSERT_TRUE(AddAka(Addr("1:1/1"), Addr("*"), nullptr));
  const struct {
    const char* dest;
    const char* chosen;
  } cases[] = {
      {"1:2/3", "1:1/1"},
      {"2:345/10", "2:345/67.1"},
      // The mask 2:*/* carries point 0, so a point is not covered.
      {"2:345/10.5", "1:1/1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseAka(Addr(c.dest)).Text(), c.chosen) << c.dest;
}

TEST_F(OwnAddressTest, ChooseAkaFallsBackToMainAddressAndHonoursNegation) {
  ASSERT_TRUE(SetMainAddress(Addr("2:345/67"), nullptr));
  ASSERT_TRUE(AddAka(Addr("1:1/1"), Addr("!2:*/*"), nullptr));
  EXPECT_EQ(ChooseAka(Addr("1:2/3")).Text(), "1:1/1");
  EXPECT_EQ(ChooseAka(Addr("2:5020/1")).Text(), "2:345/67");
}

TEST_F(OwnAddressTest, IsOwnAddress) {
  ASSERT_TRUE(SetMainAddress(Addr("2:345/67"), nullptr));
  ASSERT_TRUE(AddAka(Addr("2:345/67.1"), Addr("2:*/*"), nullptr));
  ASSERT_TRUE(AddAka(Addr("1:1/1"), Addr("*"), nullptr));
  const struct {
    const char* addr;
    bool own;
  } cases[] = {
      {"2:345/67", true},    {"2:345/67.1", true}, {"1:1/1", true},
      {"2:345/67.2", false}, {"2:345/68", false},  {"1:1/1.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOwnAddress(Addr(c.addr)), c.own) << c.addr;
}

// A zoneless address takes the zone of an AKA whose mask covers its net, node and point, and
// otherwise the main address's zone. For example, 200/1 takes zone 3 from 3:3/3 although that
// AKA's mask names zone 7.
TEST_F(OwnAddressTest, FillOwnZone) {
  ASSERT_TRUE(SetMainAddress(Addr("2:345/67"), nullptr));
  ASSERT_TRUE(AddAka(Addr("1:1/1"), Addr("*:100/*"), nullptr));
  ASSERT_TRUE(AddAka(Addr("3:3/3"), Addr("7:200/*"), nullptr));
  const struct {
    const char* addr;
    const char* filled;
  } cases[] = {
      {"100/5", "1:100/5"},
      // The mask's point 0 does not cover points.
      {"100/5.1", "2:100/5.1"},
      {"345/10", "2:345/10"},
      // The zone of a mask does not count: it is compared against MarkAny.
      {"200/1", "3:200/1"},
  };
  for (const auto& c : cases) {
    FtnAddr addr = Addr(c.addr);
    FillOwnZone(addr);
    EXPECT_EQ(addr.Text(), c.filled) << c.addr;
  }
}

// A new main address is accepted after the clear, so the "already defined" check reads the cleared
// state and not a stale flag.
TEST_F(OwnAddressTest, ClearEmptiesEverything) {
  ASSERT_TRUE(SetMainAddress(Addr("2:345/67"), nullptr));
  ASSERT_TRUE(AddAka(Addr("1:1/1"), Addr("*"), nullptr));
  ClearOwnAddresses();
  EXPECT_TRUE(AkaList.Empty());
  EXPECT_FALSE(MainAddress.IsValid());
  EXPECT_TRUE(SetMainAddress(Addr("2:345/68"), nullptr));
}

}  // namespace
