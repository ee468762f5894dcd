// A Squish area as another program may have left it (.sqi, then .sqd; see
// area_input.h): every message looked up and read, then an append, a
// replace and a kill, which must refuse a damaged area rather than write
// where a message still points.
#include <memory>

#include "area_input.h"
#include "fuzz_support.h"
#include "msgbase/squish/squish_area.h"
#include "platform/data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInit();
  platform::SetLockWait(0);
  const auto files = SplitAreaInput(AsText(data, size), 2);
  WriteInput("area.sqi", files[0]);
  WriteInput("area.sqd", files[1]);
  RunGuarded([&] {
    std::unique_ptr<squish::SquishArea> a;
    if (squish::SquishArea::Open("area", false, &a) != area::Code::None) return;
    const std::uint32_t high = a->HighMsg();
    for (std::uint32_t n = 1; n <= high && n <= 500; ++n) {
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
    a->Write(1, 0, m);
    a->Kill(1, 0, nullptr);
  });
  return 0;
}
