/*
 * Reads the configuration from a file or from text while keeping a stack of the files being read.
 * The stack lets an error name the innermost file and line, and lets "Include:" refuse a file that
 * is already open. ReadConfig and ReadConfigText prepare an OpenConfig entry and a line source;
 * ReadFrom pushes the entry, runs the parser and pops it again. IncludeFile runs while a parse is
 * in progress and calls ReadConfig, which nests one more entry on the stack. A callback registered
 * for the Config run layer clears the stack.
 */
#include "config/read_config.h"

#include <vector>

#include "config/config_check_points.h"
#include "config/config_reader.h"
#include "config/grammar.h"
#include "config/lexer.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/text_file.h"
#include "platform/whole_file.h"
#include "run/ascii_case.h"
#include "run/check_point.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/run_state.h"

namespace {

// One file being read; the last one is the file the reader stands in.
struct OpenConfig {
  std::string name;  // as given, or as written in "Include:"
  // Stays false when the file could not be identified, and always for text; such entries never
  // count as the same file in the loop check.
  bool has_identity = false;
  platform::FileIdentity identity;
  // Points to ReadFrom's local reader, so it is valid only while its entry is on the stack.
  const ConfigLineReader* reader = nullptr;
};

std::vector<OpenConfig> g_open;

// The three-line report: file and line, the line as read, the caret under
// the read position followed by the message.
void ReportConfigError(const std::string& message) {
  SetCheckPoint(kCpConfigError);
  // Outside any read there is no line to show, so only the message is logged.
  if (g_open.empty() || g_open.back().reader == nullptr) {
    Log.Start(100) << message << '\n';
    return;
  }
  const OpenConfig& file = g_open.back();
  const ConfigLineReader& reader = *file.reader;
  // A message equal to "parse error" in any letter case is shown as the longer syntax-error text.
  const std::string shown = EqualNoCase(message, "parse error")
                                ? std::string("Syntax error. Please, refer to documentation.")
                                : message;
  Log.Start(100) << "\nError in '" << file.name << "' Line: " << reader.LineNumber() << '\n';
  Log.Start(100) << reader.ShownLine() << '\n';
  // The caret is indented by ShownPosition spaces: position 4 puts "^" in the fifth column, under
  // the shown line.
  Log.Start(100) << std::string(static_cast<std::size_t>(reader.ShownPosition()), ' ') << "^ "
                 << shown << '\n';
}

int ReadFrom(LineSource& source, OpenConfig file, bool utf8) {
  SetCheckPoint(kCpReadConfigBuffers);
  SetConfigErrorReporter(ReportConfigError);
  ConfigLineReader reader(source);
  LexStateMachine lexer(reader);
  ConfigParser parser(reader, lexer);
  parser.SetFileIsUtf8(utf8);
  file.reader = &reader;
  // The entry is pushed before Run, so errors and nested includes during parsing see this file as
  // the last entry.
  g_open.push_back(std::move(file));
  SetCheckPoint(kCpReadConfigGrammar);
  const int result = parser.Run();
  g_open.pop_back();
  // Only the outermost read removes the reporter; a nested include leaves it in place for the file
  // that included it.
  if (g_open.empty()) SetConfigErrorReporter(nullptr);
  return result;
}

bool SameFile(const OpenConfig& open, const platform::FileIdentity& id) {
  return open.has_identity && open.identity.SameFile(id);
}

}  // namespace

int ReadConfig(const std::string& name) {
  SetCheckPoint(kCpReadConfigExists);
  if (!platform::FileExists(name)) {
    Log.Start(100) << "Configuration file '" << name << "' not found." << '\n';
    std::string dir;
    DirPart(platform::AbsolutePath(name), &dir);
    Log.Start(100) << "Looked in '" << dir << "'; name the configuration file with -c." << '\n';
    return -1;
  }
  SetCheckPoint(kCpReadConfigOpen);
  bool not_regular = false;
  platform::FilePtr file = platform::OpenRegularFile(name, "r", &not_regular);
  // A directory is not reported here; it goes on to the open check below.
  if (not_regular && !platform::IsDirectory(name)) {
    // A FIFO or a device would block the reading or never end it.
    Log.Start(100) << "Configuration file '" << name << "' is not a regular file." << '\n';
    return -1;
  }
  if (!file) {
    Log.Start(100) << "Unable to open configuration file '" << name << "'." << '\n';
    return -1;
  }
  OpenConfig open;
  open.name = name;
  open.has_identity = platform::IdentifyOpenFile(file.get(), &open.identity);
  // Written in a UTF-8 editor or in the OEM charset: the whole file decides.
  std::vector<char> bytes;
  // The whole file is read a second time only to decide the charset, and a failed read counts as
  // not UTF-8.
  const bool utf8 = platform::ReadRegularFile(name, bytes) == platform::ReadFileResult::Read &&
                    platform::IsValidUtf8(std::string_view(bytes.data(), bytes.size()));
  FileLineSource source(file.get());
  return ReadFrom(source, std::move(open), utf8);
}

int ReadConfigText(const std::string& text, const std::string& name) {
  TextLineSource source(text);
  OpenConfig open;
  open.name = name;
  return ReadFrom(source, std::move(open), platform::IsValidUtf8(text));
}

int IncludeFile(const std::string& name) {
  SetCheckPoint(kCpIncludeFile);
  if (name.empty()) {
    ConfigError("Missed parameter: Include file name.");
    return -1;
  }
  if (!platform::FileExists(name)) {
    ConfigError("File is not exists.");
    return -1;
  }
  // A file that cannot be identified is not checked for a loop.
  if (platform::FileIdentity id; platform::IdentifyFile(name, &id)) {
    for (const OpenConfig& open : g_open) {
      if (!SameFile(open, id)) continue;
      std::string chain;
      for (const OpenConfig& link : g_open) {
        if (!chain.empty()) chain += " -> ";
        chain += "'" + link.name + "' line " + std::to_string(link.reader->LineNumber());
      }
      ConfigError("Include loop: '" + name + "' is already being read (" + chain + ").");
      return -1;
    }
  }
  // Any non-zero result from ReadConfig becomes -1.
  return ReadConfig(name) == 0 ? 0 : -1;
}

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Config, [] { g_open.clear(); });
}  // namespace
