#include "compose/template.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "compose/compose_check_points.h"
#include "compose/macros.h"
#include "message/cmsg.h"
#include "platform/file_system.h"
#include "platform/shell.h"
#include "platform/text_file.h"
#include "run/check_point.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/run_mode.h"

namespace {
bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
}  // namespace

int Template::SetFile(const std::string& name) {
  if (!platform::FileExists(name)) return 0;
  fileName = name;
  return 1;
}

int Template::Expand() {
  SetCheckPoint(kCpTemplateExpand);
  if (fileName.empty()) {
    Log.Start(100) << "Template file not set" << '\n';
    return 0;
  }
  if (!platform::FileExists(fileName)) {
    Log.Start(100) << "Template file '" << fileName << "' is not exists." << '\n';
    return 0;
  }
  platform::FilePtr file = platform::OpenFile(fileName, "r");
  if (!file) {
    Log.Start(100) << "Unable to open template file '" << fileName << "'" << '\n';
    return 0;
  }
  char line[kLineSize];
  while (platform::TextGets(line, sizeof line, file.get()) != nullptr)
    ExpandLine(std::string_view(line, std::strlen(line)));
  if (std::ferror(file.get())) {
    Log.Start(100) << "Error reading template file '" << fileName << "'" << '\n';
    return 0;
  }
  std::replace(output.begin(), output.end(), '\r', '\n');
  return 1;
}

int Template::SaveTo(const std::string& name, int create) {
  SetCheckPoint(kCpTemplateSave);
  if (WouldChange((create ? "write " : "append to ") + name)) return 1;
  platform::FilePtr file = platform::OpenFile(name, create ? "w" : "a");
  if (!file) {
    Log.Start(100) << (create ? "Unable to create file '" : "Unable to append to file '") << name
                   << "'" << '\n';
    return 0;
  }
  bool written = std::fwrite(output.data(), 1, output.size(), file.get()) == output.size();
  // Buffered text reaches the file only on close; a failed close lost it.
  if (std::fclose(file.release()) != 0) written = false;
  if (!written) {
    Log.Start(100) << "Unable to write to file '" << name << "'" << '\n';
    return 0;
  }
  return 1;
}

void Template::ToBody(cMSG& message) const {
  std::string body = output;
  std::replace(body.begin(), body.end(), '\n', '\r');
  message.SetBody(body);
}

int Template::ExpandLine(std::string_view text) {
  SetCheckPoint(kCpTemplateExpandLine);
  try {
    ExpandInto(text);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
  return 1;
}

void Template::ExpandInto(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i++];
    if (c != '@') {
      PutChar(c);
      continue;
    }
    if (i < text.size() && text[i] == '@') {
      PutChar('@');
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && IsAsciiLetter(text[i])) ++i;
    std::string_view name = text.substr(start, i - start);
    if (name.empty()) {
      PutChar('@');
      continue;
    }
    const Macro* macro = FindMacro(name);
    if (macro == nullptr) {
      PutChar('@');
      PutText(name);
      continue;
    }
    std::string value = macro->value(*this);
    PutText(shellWords ? platform::ShellQuote(value) : value);
  }
}
