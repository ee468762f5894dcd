/*
 * Template reads a template file, expands its macros into output, and then saves output to a file
 * or stores it as a message body. Expand needs fileName set, normally by SetFile. ExpandLine can
 * also be called directly, as ExpandText does, and it always appends to output. After Expand, each
 * CR in output is an LF; ToBody turns each LF into a CR for the body.
 */
#include "compose/template.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "compose/compose_check_points.h"
#include "compose/macros.h"
#include "message/cmsg.h"
#include "platform/charset.h"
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
  // fileName stays as it was when the name does not exist.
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
  bool not_regular = false;
  platform::FilePtr file = platform::OpenRegularFile(fileName, "r", &not_regular);
  if (not_regular) {
    Log.Start(100) << "Template file '" << fileName << "' is not a regular file." << '\n';
    return 0;
  }
  if (!file) {
    const int error = errno;
    Log.Start(100) << "Unable to open template file '" << fileName << "'"
                   << platform::FailureReason(fileName, error) << '\n';
    return 0;
  }
  // The lines as read (a long one in pieces), expanded once the whole file
  // is known: written in a UTF-8 editor, its text is converted to the
  // messages' OEM charset (each line whole, so no character is cut); any
  // other file (plain ASCII, OEM bytes) is expanded piece by piece as read.
  std::vector<std::string> pieces;
  std::string whole;
  char line[kLineSize];
  while (platform::TextGets(line, sizeof line, file.get()) != nullptr) {
    pieces.emplace_back(line, std::strlen(line));
    whole += pieces.back();
  }
  // On a read error nothing has been expanded yet, so output is left as it was before the call.
  if (std::ferror(file.get())) {
    Log.Start(100) << "Error reading template file '" << fileName << "'" << '\n';
    return 0;
  }
  // A pure ASCII file takes the piece path, and so does any text that is not valid UTF-8. Validity
  // is judged on the whole text, so a multibyte character split across pieces still counts.
  const bool all_ascii = std::all_of(whole.begin(), whole.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!all_ascii && platform::IsValidUtf8(whole)) {
    const std::string text = platform::SysopTextToOem(whole, true);
    for (std::size_t start = 0; start < text.size();) {
      // end is one past the next LF, or the end of the text when no LF follows: "ab LF cd" gives
      // end 3, then 6. The loop condition keeps text.size() - 1 from being taken on an empty text.
      const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
      ExpandLine(std::string_view(text).substr(start, end - start));
      start = end;
    }
  } else {
    for (const std::string& piece : pieces) ExpandLine(piece);
  }
  // This also covers CRs that macro values brought in, such as lone CRs from MsgBody.
  std::replace(output.begin(), output.end(), '\r', '\n');
  return 1;
}

int Template::SaveTo(const std::string& name, int create) {
  SetCheckPoint(kCpTemplateSave);
  // When WouldChange returns true, nothing is written and the call still returns 1.
  if (WouldChange((create ? "write " : "append to ") + name)) return 1;
  // create chooses truncating ("w") over appending ("a").
  platform::FilePtr file = platform::OpenFile(name, create ? "w" : "a");
  if (!file) {
    const int error = errno;
    Log.Start(100) << (create ? "Unable to create file '" : "Unable to append to file '") << name
                   << "'" << platform::FailureReason(name, error) << '\n';
    return 0;
  }
  // WriteAndClose takes ownership of the file; a nonzero result is the error reported below.
  const int error = platform::WriteAndClose(std::move(file), output);
  if (error != 0) {
    Log.Start(100) << "Unable to write to file '" << name << "'"
                   << platform::FailureReason(name, error) << '\n';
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
  // Returns 1 in every case where it returns; a bad_alloc during expansion is handed to
  // OutOfMemory.
  try {
    ExpandInto(text);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
  return 1;
}

void Template::ExpandInto(std::string_view text) {
  // In a command line each value is escaped for the quoting it stands in,
  // so a sysop's quotes around a macro neither break nor cancel it.
  platform::ShellQuoteTracker quoting;
  // Each ExpandInto call starts a fresh tracker, so quoting state does not carry from one line or
  // piece to the next. Literal text is fed to it byte by byte, so it knows which quoting the next
  // macro value lands in.
  auto literal = [&](std::string_view part) {
    PutText(part);
    if (shellWords)
      for (char c : part) quoting.Feed(c);
  };
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i++];
    if (c != '@') {
      literal(std::string_view(&c, 1));
      continue;
    }
    // "@@" gives one literal "@".
    if (i < text.size() && text[i] == '@') {
      literal("@");
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && IsAsciiLetter(text[i])) ++i;
    std::string_view name = text.substr(start, i - start);
    // A '@' followed by a non-letter, or at the end of the text, is kept as written.
    if (name.empty()) {
      literal("@");
      continue;
    }
    const Macro* macro = FindMacro(name);
    // An unknown name is copied out unchanged, '@' included.
    if (macro == nullptr) {
      literal("@");
      literal(name);
      continue;
    }
    std::string value = macro->value(*this);
    // The value is not fed to the tracker; in a command line it is replaced by the tracker's
    // quoted form for the current quoting.
    PutText(shellWords ? quoting.Insert(value) : value);
  }
}
