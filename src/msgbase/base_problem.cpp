/*
 * Turns a base name that cannot be bound into a hint for the sysop. BaseProblem dispatches through
 * the kind table, and each hint function checks the file system to name the likeliest cause.
 */
#include "msgbase/base_problem.h"

#include "msgbase/base_kinds.h"
#include "msgbase/jam/jam_area.h"
#include "msgbase/squish/squish_area.h"
#include "platform/file_system.h"
#include "run/settings.h"

std::string BaseProblem(const std::string& name) {
  // An empty name gets no hint, instead of the catch-all kind's directory checks.
  if (name.empty()) return "";
  return BaseKindOf(name).hint(name);
}

std::string AreaProblem(const std::string& name) {
  const char kind = name.empty() ? '\0' : name[0];
  // The kind character is dropped: "$/mail/net" gives the path "/mail/net".
  const std::string path = name.substr(name.empty() ? 0 : 1);
  // Any kind other than '$' is checked as JAM.
  const bool squish = kind == '$';
  const bool exists = squish ? squish::SquishArea::Validate(path) : jam::JamArea::Validate(path);
  const std::string what = std::string(squish ? "Squish" : "JAM") + " area '" + name + "'";
  if (!exists) {
    if (Cfg.CreateMissingBase) return what + " could not be created: check the directory it is in";
    return what + " does not exist (no '" + path + (squish ? ".sqd" : ".jhr") +
           "'): create it or add CreateMissingBase";
  }
  // The area's files exist, so the failure lies in opening them.
  return what + " cannot be opened: check that its files are readable and writable";
}

std::string OpenableBaseProblem(const std::string& name) {
  return "message base '" + name + "' cannot be opened: check that it exists and is readable";
}

std::string MsgDirectoryProblem(const std::string& name) {
  const std::string quoted = "'" + name + "'";
  if (!platform::FileExists(name)) {
    if (Cfg.CreateMissingBase) {
      return "directory " + quoted + " could not be created: check the directories above it";
    }
    return "directory " + quoted + " does not exist: create it or add CreateMissingBase";
  }
  if (!platform::IsDirectory(name)) {
    return quoted + " is not a directory: a *.MSG base is a directory of numbered files";
  }
  // Writability is probed with a numbered file name inside the directory.
  if (!platform::CanWriteFile(name + "/1.msg")) {
    return "directory " + quoted + " cannot be written: check its owner and permissions";
  }
  return "";
}
