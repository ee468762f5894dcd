// A JAM area as another program may have left it (.jdx, .jhr, then .jdt;
// see area_input.h): every message looked up and read, then an append, a
// replace and a kill, which must refuse a damaged area rather than write
// where a message still points.
#include <memory>

#include "area_input.h"
#include "fuzz_support.h"
#include "msgbase/jam/jam_area.h"
#include "platform/data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInit();
  platform::SetLockWait(0);
  const auto files = SplitAreaInput(AsText(data, size), 3);
  WriteInput("area.jdx", files[0]);
  WriteInput("area.jhr", files[1]);
  WriteInput("area.jdt", files[2]);
  RunGuarded([&] {
    std::unique_ptr<jam::JamArea> a;
    if (jam::JamArea::Open("area", false, &a) != area::Code::None) return;
    // Numbers start at the area's base: the last 500 of them.
    const std::uint32_t high = a->HighMsg();
    for (std::uint32_t n = high > 500 ? high - 500 : 1; n != 0 && n <= high; ++n) {
      area::Message m;
      a->Probe(n);
      a->Read(n, &m);
    }
    area::Message m;
    m.header.subject = "fuzz";
    m.control = "\x01MSGID: 1:2/3 4";
    m.text = "text\r";
    a->Write(0, 0, m);
    m.text = std::string(300, 'x');
    a->Write(high, 0, m);
    a->Kill(high, 0, nullptr);
  });
  return 0;
}
