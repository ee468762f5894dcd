// Shared pieces of the fuzz targets: a private working directory, the log
// kept off the screen, inputs written to files, and the program's fatal
// exits turned into a return from the input (exit is wrapped at link time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Once per process: moves into the working directory (VELKOR_FUZZ_DIR or a
// new temporary one) and sends the log's screen lines to /dev/null.
void FuzzInit();

// The input as text.
inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Writes the bytes to the file (relative to the working directory) and
// returns its name.
std::string WriteInput(const std::string& name, std::string_view bytes);

// Runs the body for one input; an exit() inside it ends the input only
// (the program's state is reset by the next input).
void RunGuarded(const std::function<void()>& body);
