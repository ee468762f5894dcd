// The actions on files, programs and attached files.
#include <cstdio>
#include <string>

#include "compose/attaches.h"
#include "compose/expand_text.h"
#include "compose/rule_settings.h"
#include "message/control_lines.h"
#include "outbound/outbound.h"
#include "platform/file_system.h"
#include "platform/shell.h"
#include "rules/action.h"
#include "rules/action_steps.h"
#include "rules/rules_check_points.h"
#include "rules/scan_dir.h"
#include "run/check_point.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/run_counts.h"
#include "run/run_mode.h"

// Makes an empty file and creates any missing directories; when WouldChange returns true nothing
// is created and the result is still 1.
int CreateFlagFile(Action& action) {
  SetCheckPoint(kCpFileAction);
  Log.Start(102) << "Create file " << action.FileName << '\n';
  if (WouldChange("create " + action.FileName)) return 1;
  std::FILE* f = CreateWithDirs(action.FileName, "wb");
  if (f == nullptr) {
    Log.Start(100) << "Error creating file " << action.FileName << '\n';
    return 0;
  }
  std::fclose(f);
  return 1;
}

int WriteTemplateFile(Action& action, cMSG& message, bool append) {
  SetCheckPoint(kCpFileAction);
  ::Template& tpl = *action.Template;
  NormalizeKludges(message);
  TemplateBinding bound(tpl, message);
  Log.Start(102) << (append ? "Append to file " : "Create file ") << action.FileName << '\n';
  // SaveTo gets 0 when appending and 1 when creating; a failed Expand skips the save and gives 0.
  return tpl.Expand() && tpl.SaveTo(action.FileName, append ? 0 : 1) ? 1 : 0;
}

int DeleteFile(Action& action) {
  Log.Start(102) << "Delete file " << action.FileName << '\n';
  if (WouldChange("delete " + action.FileName)) return 1;
  // The result of RemoveFile is not checked, and the action always gives 1.
  platform::RemoveFile(action.FileName);
  return 1;
}

int CallProgram(Action& action, cMSG& message, Outbound& outbound) {
  SetCheckPoint(kCpFileAction);
  NormalizeKludges(message);
  // Every macro value is escaped for the quoting it stands in, so a subject
  // or name from the network cannot add commands.
  std::string command = ExpandCommandLine(&message, action.Text);
  Log.Start(102) << "Execute programm " << command << '\n';
  // With a template, its output goes to FileName before the program runs and is removed after it.
  if (action.Template) {
    ::Template& tpl = *action.Template;
    bool expanded, saved;
    {
      TemplateBinding bound(tpl, message);
      expanded = tpl.Expand();
      saved = expanded && tpl.SaveTo(action.FileName, 1);
    }
    if (!saved) {
      // The file is the command's alone: a part of it written before a
      // failure is not left behind.
      if (expanded) platform::RemoveFile(action.FileName);
      return 0;
    }
  }
  // When WouldChange returns true, the program does not run and the result is 1.
  if (WouldChange("run: " + command)) return 1;
  // The program may read or write the outbound: nothing is held open.
  outbound.ReleaseAll();
  int status = platform::RunShell(command);
  if (action.Template) platform::RemoveFile(action.FileName);
  // Only a negative status counts as an error; any exit code of the program is logged, and the
  // action still returns 1.
  if (status < 0) {
    ++Counts.errors;
    Log.Start(100) << "Error execution " << command << '\n';
  } else {
    Log.Start(102) << "Done execution. Error code == " << status << '\n';
  }
  return 1;
}

int DeleteAttachedFiles(Action& action, MsgBase& base, cMSG& message) {
  SetCheckPoint(kCpAttachAction);
  // A message without the attach flag is passed over with 1.
  if (!message.Has(cMSG::Att)) return 1;
  NormalizeKludges(message);
  Log.Start(102) << "Delete files attached to " << base.MsgName() << '\n';
  if (WouldChange("delete the files attached to " + base.MsgName())) return 1;
  // The FileInboundScope for the action's owner lasts through DeleteAttaches.
  FileInboundScope inbound(action.Owner);
  return DeleteAttaches(message) ? 1 : 0;
}

namespace {

// Writes back the changed subject, adding Via first when SetViaAlways is on.
int RewriteWithNewSubject(MsgBase& base, cMSG& message) {
  ViaWhenAlways(message);
  return WriteBack(base, message, "Error writing message with new subject ");
}

}  // namespace

int ChangeAttachedPath(Action& action, MsgBase& base, cMSG& message) {
  SetCheckPoint(kCpAttachAction);
  if (!message.Has(cMSG::Att)) return 1;
  NormalizeKludges(message);
  // An empty FileName strips the path instead of replacing it.
  if (action.FileName.empty()) {
    Log.Start(102) << "Strip path to attached files in " << base.MsgName() << '\n';
  } else {
    Log.Start(102) << "Change path to attached files in " << base.MsgName() << " to "
                   << action.FileName << '\n';
  }
  {
    // The scope ends before the message is written back.
    FileInboundScope inbound(action.Owner);
    if (!ChangeAttachPath(message, action.FileName)) return 0;
  }
  return RewriteWithNewSubject(base, message);
}

int MoveAttachedFiles(Action& action, MsgBase& base, cMSG& message) {
  SetCheckPoint(kCpAttachAction);
  if (!message.Has(cMSG::Att)) return 1;
  NormalizeKludges(message);
  Log.Start(102) << "Move attached files in " << base.MsgName() << " to " << action.FileName
                 << '\n';
  // When WouldChange returns true, the files stay where they are, but the message is still written
  // back.
  if (!WouldChange("move the files attached to " + base.MsgName() + " to " + action.FileName)) {
    FileInboundScope inbound(action.Owner);
    if (!MoveAttaches(message, action.FileName)) return 0;
  }
  return RewriteWithNewSubject(base, message);
}

int CopyAttachedFiles(Action& action, MsgBase& base, cMSG& message) {
  SetCheckPoint(kCpAttachAction);
  if (!message.Has(cMSG::Att)) return 1;
  NormalizeKludges(message);
  Log.Start(102) << "Copy attached files in " << base.MsgName() << " to " << action.FileName
                 << '\n';
  // Copying leaves the subject as it is, so nothing is written back.
  if (WouldChange("copy the files attached to " + base.MsgName() + " to " + action.FileName)) {
    return 1;
  }
  FileInboundScope inbound(action.Owner);
  return CopyAttaches(message, action.FileName) ? 1 : 0;
}
