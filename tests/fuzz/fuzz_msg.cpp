// A stored *.MSG file: the 190-byte header, the text with its control
// lines, INTL/FMPT/TOPT, Via and tail lines; then written back as text.
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "fuzz_support.h"
#include "message/cmsg.h"
#include "message/control_lines.h"
#include "msgbase/msg_base.h"
#include "run/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInit();
  ResetSettings();
  ::mkdir("msgs", 0777);
  WriteInput("msgs/1.msg", AsText(data, size));
  RunGuarded([&] {
    std::unique_ptr<MsgBase> base = CreateMsgBase("msgs");
    if (base && base->Set("msgs", ForScan) == 1 && base->Rewind() == WalkResult::AtMessage) {
      cMSG msg;
      if (base->ReadMsg(msg) == ReadResult::Read) {
        NormalizeKludges(msg);
        static std::FILE* sink = std::fopen("/dev/null", "w");
        WriteText(msg, sink);
      }
      base->ReadRawMsg();
    }
  });
  return 0;
}
