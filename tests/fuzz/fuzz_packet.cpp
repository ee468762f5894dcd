// Packets: the 58-byte header and the packed messages after it, each turned
// into a message text as the packet readers do.
#include <string>

#include "fuzz_support.h"
#include "message/cmsg.h"
#include "message/control_lines.h"
#include "msgbase/packet_format.h"
#include "run/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInit();
  ResetSettings();
  const std::string_view bytes = AsText(data, size);
  RunGuarded([&] {
    if (bytes.size() >= kPktHeaderSize) {
      const PktHeader header =
          DecodePktHeader(reinterpret_cast<const unsigned char*>(bytes.data()));
      PktHeaderAccepted(header);
      PktSender(header);
      PktPasswordMatches(header, "SECRET");
      MemoryPacketSource source(bytes.substr(kPktHeaderSize));
      PackedMsg packed;
      while (ReadPackedMessage(source, &packed) == PackedRead::Message) {
        cMSG msg;
        ParseText(msg, packed.text.c_str());
        NormalizeKludges(msg);
      }
    }
  });
  return 0;
}
