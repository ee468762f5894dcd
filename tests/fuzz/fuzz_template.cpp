// Template files and their macros, as files and as single command lines.
#include "compose/expand_text.h"
#include "compose/template.h"
#include "fuzz_support.h"
#include "message/cmsg.h"
#include "run/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInit();
  ResetSettings();
  // The subject holds quotes, "$(" and backticks, and the body is split by CR, so macros that
  // insert these fields carry such characters into the expansion.
  cMSG msg;
  msg.SetSubject("it's \"quoted\" $(x) `y`");
  msg.SetToName("Ann");
  msg.SetFromName("Ivan Petrov");
  msg.SetBody("Hello\rWorld\r");
  msg.fromAddr = FtnAddr(2, 5020, 10, 0);
  msg.toAddr = FtnAddr(2, 5020, 1, 0);
  const std::string_view text = AsText(data, size);
  WriteInput("fuzz.tpl", text);
  RunGuarded([&] {
    Template tpl;
    tpl.msg = &msg;
    // Both pointers name the same message, so ToBody writes into the message the macros read from.
    tpl.newMsg = &msg;
    if (tpl.SetFile("fuzz.tpl") == 1) {
      tpl.Expand();
      tpl.ToBody(msg);
    }
    // The single-line expanders get at most 512 bytes; substr clips shorter inputs without error.
    ExpandText(&msg, text.substr(0, 512));
    ExpandCommandLine(&msg, text.substr(0, 512));
  });
  return 0;
}
