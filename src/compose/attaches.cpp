#include "compose/attaches.h"

#include <cerrno>
#include <cstdio>

#include "compose/compose_check_points.h"
#include "compose/rule_settings.h"
#include "message/cmsg.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/text_file.h"
#include "run/check_point.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/settings.h"

namespace {

// A new subject must leave room for the NUL of the 72-byte field.
constexpr std::size_t kMaxNewSubject = 71;

// The target directory of ChangePath, MoveAttach and CopyAttach: with one
// trailing separator unless it is empty.
std::string TargetDir(std::string_view directory) {
  if (directory.empty()) return std::string();
  return platform::WithTrailingSeparator(directory);
}

// The subject the names get in the directory, those marked in stay (when
// not empty) left as they are; false (logged) when it does not fit the
// subject field.
bool BuildNewSubject(const std::vector<std::string>& names, const std::string& dir,
                     const std::vector<bool>& stay, std::string* subject) {
  subject->clear();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!stay.empty() && stay[i]) {
      *subject += names[i];
    } else {
      *subject += dir;
      *subject += AttachFilePart(names[i]);
    }
    *subject += ' ';
  }
  if (!subject->empty()) subject->pop_back();
  if (subject->size() > kMaxNewSubject) {
    Log.Start(100) << "New subject too long. '" << *subject << "'" << '\n';
    return false;
  }
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  platform::FileIdentity ia, ib;
  return platform::IdentifyFile(a, &ia) && platform::IdentifyFile(b, &ib) && ia.SameFile(ib);
}

// One attached file: its path as the message names it (OEM) and the same
// path in the file-system charset, the locale's, for the calls and for the
// log lines (the screen and the log file read the locale's charset).
struct AttachPath {
  explicit AttachPath(std::string_view name)
      : oem(ResolveAttach(name)), fs(platform::OemToFs(oem)) {}
  std::string oem;
  std::string fs;
};

long long FileSizeOf(const AttachPath& path) {
  bool not_regular = false;
  platform::FilePtr f = platform::OpenRegularFile(path.fs, "rb", &not_regular);
  if (not_regular) {
    // A directory, a FIFO or a device is no file to send.
    Log.Start(100) << "   Not a regular file: '" << path.fs << "'" << '\n';
    return -1;
  }
  if (!f) {
    const int err = errno;
    if (err == ENOENT) return 0;
    Log.Start(100) << "   Unable to open file: '" << path.fs
                   << "', Errno: " << platform::ErrnoText(err, path.fs) << '\n';
    return -1;
  }
  platform::OpenFileState state;
  int err = 0;
  if (!platform::ExamineOpenFile(f.get(), &state)) err = errno;
  if (err != 0) {
    Log.Start(100) << "   Unable to get size of file: '" << path.fs << "', Errno: " << platform::ErrnoText(err, path.fs) << '\n';
    return -1;
  }
  return state.size;
}

int ExistsOne(const std::string& name) {
  AttachPath path(name);
  if (!platform::IsRegularFile(path.fs)) return 0;
  if (Cfg.SkipHiddenFiles && platform::IsHiddenName(path.fs)) return 0;
  return 1;
}

int DeleteOne(const cMSG& message, const std::string& name) {
  if (!AttachAllowed(message, name)) return 1;
  AttachPath path(name);
  if (!platform::FileExists(path.fs)) {
    Log.Start(102) << "   File not found: '" << path.fs << "'" << '\n';
    return 1;
  }
  if (!platform::UnlinkName(path.fs.c_str())) {
    Log.Start(100) << "   Unable to delete: '" << path.fs << "'" << '\n';
    return 0;
  }
  Log.Start(102) << "   Delete: '" << path.fs << "'" << '\n';
  return 1;
}

// Copies (move = false) or moves one file into dir.
int TransferOne(const cMSG& message, const std::string& name, const std::string& dir, bool move) {
  if (!AttachAllowed(message, name)) return 1;
  AttachPath path(name);
  if (!platform::FileExists(path.fs)) {
    Log.Start(102) << "   File not found: '" << path.fs << "'" << '\n';
    return 1;
  }
  std::string destination = dir + AttachFilePart(name);
  std::string destination_fs = platform::OemToFs(destination);
  bool ok;
  if (SameFile(path.fs, destination_fs)) {
    // Already there: a copy onto itself would empty the file, and the
    // delete of a move would then lose it.
    ok = true;
  } else {
    ok = move ? MoveFileByCopy(destination_fs, path.fs)
              : platform::CopyFileReplace(destination_fs, path.fs);
  }
  if (!ok) {
    Log.Start(100) << (move ? "   Unable to move file '" : "   Unable to copy file '") << path.fs
                   << "' to " << destination_fs << '\n';
    return 0;
  }
  Log.Start(102) << (move ? "   Move: '" : "   Copy: '") << path.fs << "' ==> "
                 << destination_fs << '\n';
  return 1;
}

}  // namespace

std::vector<std::string> AttachNames(const cMSG& message) {
  std::vector<std::string> names;
  std::string subject = message.Subject();
  std::size_t pos = 0;
  while (pos < subject.size()) {
    std::size_t start = subject.find_first_not_of(' ', pos);
    if (start == std::string::npos) break;
    std::size_t end = subject.find(' ', start);
    if (end == std::string::npos) end = subject.size();
    names.push_back(subject.substr(start, end - start));
    pos = end;
  }
  return names;
}

int ForEachAttach(const std::function<int(const std::string& name)>& operation,
                  const cMSG& message) {
  std::vector<std::string> names = AttachNames(message);
  if (names.empty()) return 0;
  for (const std::string& name : names)
    if (!operation(name)) return 0;
  return 1;
}

std::string ResolveAttach(std::string_view name) {
  if (platform::HasSeparator(name) || name.find(':') != std::string_view::npos)
    return std::string(name);
  const std::string* inbound = CurrentFileInbound();
  if (inbound == nullptr || inbound->empty()) return std::string(name);
  return platform::WithTrailingSeparator(*inbound) + std::string(name);
}

std::string AttachFilePart(std::string_view name) {
  auto sep = platform::LastSeparator(name);
  if (sep == std::string_view::npos) sep = name.rfind(':');
  if (sep == std::string_view::npos) return std::string(name);
  return std::string(name.substr(sep + 1));
}

bool AttachAllowed(const cMSG& message, std::string_view name) {
  // Another node can set any bit of a packed message's attribute word.
  if (message.Has(cMSG::Loc) && !message.fromPacket) return true;
  const std::string* inbound = CurrentFileInbound();
  AttachPath path(name);
  if (inbound != nullptr && platform::IsInsideDirectory(path.fs, platform::OemToFs(*inbound)))
    return true;
  Log.Start(101) << "   Not in the file inbound, left alone: '" << path.fs << "'" << '\n';
  return false;
}

long long AttachSize(const cMSG& message) {
  SetCheckPoint(kCpAttachSize);
  std::vector<std::string> names = AttachNames(message);
  if (names.empty()) return -1;
  long long total = 0;
  for (const std::string& name : names) {
    long long size = FileSizeOf(AttachPath(name));
    if (size < 0) return -1;
    total += size;
  }
  return total;
}

int AttachesExist(const cMSG& message) {
  SetCheckPoint(kCpAttachesExist);
  return ForEachAttach(ExistsOne, message);
}

int DeleteAttaches(const cMSG& message) {
  SetCheckPoint(kCpDeleteAttaches);
  return ForEachAttach([&message](const std::string& name) { return DeleteOne(message, name); },
                       message);
}

int ChangeAttachPath(cMSG& message, std::string_view directory) {
  SetCheckPoint(kCpChangeAttachPath);
  std::vector<std::string> names = AttachNames(message);
  if (names.empty()) return 0;
  std::string subject;
  if (!BuildNewSubject(names, TargetDir(directory), {}, &subject)) return 0;
  message.SetSubject(subject);
  return 1;
}

int MoveAttaches(cMSG& message, std::string_view directory) {
  SetCheckPoint(kCpMoveAttaches);
  std::vector<std::string> names = AttachNames(message);
  if (names.empty()) return 0;
  std::string dir = TargetDir(directory);
  // A file that is not the message's to move stays, and so does its name.
  std::vector<bool> refused;
  for (const std::string& name : names) refused.push_back(!AttachAllowed(message, name));
  std::string subject;
  if (!BuildNewSubject(names, dir, refused, &subject)) return 0;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!refused[i] && !TransferOne(message, names[i], dir, true)) return 0;
  message.SetSubject(subject);
  return 1;
}

int CopyAttaches(const cMSG& message, std::string_view directory) {
  SetCheckPoint(kCpCopyAttaches);
  std::string dir = TargetDir(directory);
  return ForEachAttach(
      [&](const std::string& name) { return TransferOne(message, name, dir, false); }, message);
}
