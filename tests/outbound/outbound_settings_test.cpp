/*
 * Tests the password list and the outbound and APkt directory settings. Both live in global run
 * state, which ResetRunState clears before and after each test.
 */
#include "outbound/outbound_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/charset.h"
#include "run/run_state.h"

namespace {

class OutboundSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(platform::InitCharsets(&error)) << error;
    ResetRunState();
  }
  void TearDown() override { ResetRunState(); }
};

FtnAddr Addr(const char* text) {
  return FtnAddr::FromText(text);
}

TEST_F(OutboundSettingsTest, FirstMatchingEntryInConfigurationOrderWins) {
  AddPassword(Addr("2:5020/*"), "net");
  AddPassword(Addr("2:5020/100"), "node");
  AddPassword(Addr("*"), "default");
  EXPECT_EQ(PasswordFor(Addr("2:5020/100")), "NET");
  EXPECT_EQ(PasswordFor(Addr("2:5020/100.5")), "DEFAULT");  // the pattern has point 0
  EXPECT_EQ(PasswordFor(Addr("1:1/1")), "DEFAULT");
}

TEST_F(OutboundSettingsTest, NoEntryNoPassword) {
  EXPECT_EQ(PasswordFor(Addr("2:5020/1")), std::nullopt);
  AddPassword(Addr("2:5020/1"), "x");
  EXPECT_EQ(PasswordFor(Addr("2:5020/2")), std::nullopt);
  // A leading '!' inverts the pattern.
  AddPassword(Addr("!2:5020/1"), "y");  // everything but 2:5020/1
  EXPECT_EQ(PasswordFor(Addr("2:5020/2")), "Y");
}

// Passwords are stored upper-cased in a 9-byte field: 8 characters cut from longer input, padded
// with zero bytes. Non-ASCII bytes are upper-cased too.
TEST_F(OutboundSettingsTest, PasswordsAreUpperCasedAndZeroPadded) {
  AddPassword(Addr("1:1/1"), "ab1");
  AddPassword(Addr("1:1/2"), "abcdefgh");
  AddPassword(Addr("1:1/3"), "abcdefghij");  // cut to 8
  AddPassword(Addr("1:1/4"), "\xA0\xF1z");   // CP866: small a and io of Cyrillic
  EXPECT_EQ(std::string(PasswordList.First()->Password, 9), std::string("AB1\0\0\0\0\0\0", 9));
  EXPECT_EQ(PasswordFor(Addr("1:1/2")), "ABCDEFGH");
  EXPECT_EQ(PasswordFor(Addr("1:1/3")), "ABCDEFGH");
  EXPECT_EQ(PasswordFor(Addr("1:1/4")), "\x80\xF0Z");
}

TEST_F(OutboundSettingsTest, ClearPasswordsEmptiesTheList) {
  AddPassword(Addr("*"), "x");
  ClearPasswords();
  EXPECT_TRUE(PasswordList.Empty());
  EXPECT_EQ(PasswordFor(Addr("1:1/1")), std::nullopt);
}

// The outbound directory gets a trailing separator when it lacks one, and a backslash counts as
// one. The APkt directory is kept as written.
TEST_F(OutboundSettingsTest, Directories) {
  EXPECT_FALSE(HasOutbound());
  EXPECT_FALSE(HasAPktDir());
  EXPECT_EQ(OutboundDirectory(), "");
  SetOutboundDirectory("/fido/out");
  SetAPktDirectory("/fido/apkt/");
  EXPECT_TRUE(HasOutbound());
  EXPECT_TRUE(HasAPktDir());
  EXPECT_EQ(OutboundDirectory(), "/fido/out/");
  EXPECT_EQ(APktDirectory(), "/fido/apkt/");  // kept as written
  SetOutboundDirectory("c:\\fido\\out\\");
  EXPECT_EQ(OutboundDirectory(), "c:\\fido\\out\\");  // already ends in a separator
}

}  // namespace
