#include "fuzz_support.h"

#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "run/log_stream.h"

namespace {
std::jmp_buf g_exit_jump;
volatile bool g_in_input = false;
}  // namespace

extern "C" [[noreturn]] void __real_exit(int status);

// The program ends a run with exit() on fatal errors (lexer faults, out of
// memory); inside an input that only ends the input. libFuzzer's own exits
// go through.
extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (g_in_input) {
    g_in_input = false;
    std::longjmp(g_exit_jump, 1);
  }
  __real_exit(status);
}

void FuzzInit() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string dir;
  if (const char* given = std::getenv("VELKOR_FUZZ_DIR")) {
    dir = given;
  } else {
    char pattern[] = "/tmp/velkor-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    dir = pattern;
  }
  if (::chdir(dir.c_str()) != 0) std::abort();
  static std::FILE* null_screen = std::fopen("/dev/null", "w");
  Log.SetScreen(null_screen);
  Log.SetThreshold(9);  // every line formatted, none shown
}

void RunGuarded(const std::function<void()>& body) {
  if (setjmp(g_exit_jump) == 0) {
    g_in_input = true;
    body();
  }
  g_in_input = false;
}

std::string WriteInput(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return name;
}
