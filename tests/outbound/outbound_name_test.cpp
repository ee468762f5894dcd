/*
 * Tests how an address becomes an outbound base name, in the hexadecimal layout or in the dotted
 * ASO layout, and how temporary packet names are picked. The main address 2:5020/1 set by the
 * fixture puts zone 2 in the bare outbound directory; other zones get a ".zzz" directory beside
 * it.
 */
#include "outbound/outbound_name.h"

#include <gtest/gtest.h>

#include <regex>

#include "outbound_fixture.h"

namespace {

using OutboundNameTest = OutboundTest;

// 5020 is 0x139c and 100 is 0x64, so 2:5020/100 gives "139c0064". Point 7 adds ".pnt/00000007",
// and zone 1 moves the name to "outbound.001". ASO instead writes the four numbers in decimal,
// joined by dots, in the outbound itself.
TEST_F(OutboundNameTest, HexadecimalAndDottedLayouts) {
  SetOutboundDirectory("/fido/outbound/");
  const struct {
    bool aso;
    FtnAddr addr;
    const char* name;
  } cases[] = {
      {false, FtnAddr(2, 5020, 100, 0), "/fido/outbound/139c0064"},
      {false, FtnAddr(2, 5020, 100, 7), "/fido/outbound/139c0064.pnt/00000007"},
      {false, FtnAddr(1, 280, 5, 0), "/fido/outbound.001/01180005"},
      {false, FtnAddr(4095, 1, 2, 0), "/fido/outbound.fff/00010002"},
      // The zone has three hex digits at least, more when it needs them.
      {false, FtnAddr(16, 1, 2, 0), "/fido/outbound.010/00010002"},
      {false, FtnAddr(4096, 0xabc, 0xdef, 0), "/fido/outbound.1000/0abc0def"},
      {false, FtnAddr(300, 65535, 65535, 65535), "/fido/outbound.12c/ffffffff.pnt/0000ffff"},
      // Only the low 16 bits of a component take part.
      {false, FtnAddr(2, 0x1139c, 0x10064, 0), "/fido/outbound/139c0064"},
      {true, FtnAddr(2, 5020, 100, 0), "/fido/outbound/2.5020.100.0"},
      {true, FtnAddr(2, 5020, 100, 7), "/fido/outbound/2.5020.100.7"},
      {true, FtnAddr(1, 280, 5, 0), "/fido/outbound/1.280.5.0"},
  };
  for (const auto& c : cases) {
    // Cfg.UseASO is switched per case, so one table covers both layouts.
    Cfg.UseASO = c.aso;
    EXPECT_EQ(OutboundBaseName(c.addr), c.name) << c.addr.Text();
  }
}

// A separator is supplied when the outbound is given without one, in both layouts.
TEST_F(OutboundNameTest, OutboundWithoutTrailingSeparator) {
  SetOutboundDirectory("/fido/out");
  EXPECT_EQ(OutboundBaseName(FtnAddr(2, 5020, 2, 0)), "/fido/out/139c0002");
  Cfg.UseASO = true;
  EXPECT_EQ(OutboundBaseName(FtnAddr(2, 5020, 2, 0)), "/fido/out/2.5020.2.0");
}

// Names are 8 hex digits with ".pkt" in the APkt directory. A name whose file already exists is
// not handed out again.
TEST_F(OutboundNameTest, TempPacketNamesAreNewFilesInAPktDir) {
  SetAPktDirectory(dir / "apkt/");
  const std::string first = TempPacketName();
  EXPECT_TRUE(std::regex_match(first, std::regex(dir / "apkt/[0-9a-f]{8}\\.pkt"))) << first;
  WriteFile(first, "x");
  const std::string second = TempPacketName();
  EXPECT_NE(second, first);
  EXPECT_FALSE(Exists(second));
}

}  // namespace
