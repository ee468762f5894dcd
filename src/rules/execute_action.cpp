// The action frame and the actions that work on messages and bases.
#include <cstdint>
#include <string>
#include <vector>

#include "compose/expand_text.h"
#include "message/control_lines.h"
#include "rules/action.h"
#include "rules/action_steps.h"
#include "rules/rules_check_points.h"
#include "rules/rules_clock.h"
#include "rules/scan_dir.h"
#include "run/check_point.h"
#include "run/log_stream.h"
#include "run/oem_text.h"
#include "run/run_counts.h"
#include "run/settings.h"

// The message actions call this directly, or through NormalizeAndVia, just before they write.
void ViaWhenAlways(cMSG& message) {
  if (Cfg.SetViaAlways) AddVia(message);
}

// Kludges are normalized first, then the Via line is added.
void NormalizeAndVia(cMSG& message) {
  NormalizeKludges(message);
  ViaWhenAlways(message);
}

bool GoneFromBase(MsgBase& base) {
  // No current message means an earlier action took it away; writing now would recreate it.
  if (base.HasCurrent()) return false;
  Log.Start(101) << "Message " << base.MsgName() << " is no longer in its base. Not written."
                 << '\n';
  return true;
}

int WriteBack(MsgBase& base, cMSG& message, const char* error_text) {
  // A message that is gone counts as success, so the caller sees no failure.
  if (GoneFromBase(base)) return 1;
  if (!base.RewriteMsg(message)) {
    Log.Start(100) << error_text << base.MsgName() << ProblemSuffix(base) << '\n';
    return 0;
  }
  return 1;
}

// Shared by Move and Copy; the move flag decides whether the original is deleted and which counter
// grows.
int MoveOrCopy(Action& action, MsgBase& base, cMSG& message, bool move) {
  NormalizeAndVia(message);
  MsgBase& target = *action.Target;
  std::string msg_name = base.MsgName();
  std::string target_name = target.BaseName();
  Log.Start(102) << (move ? "Move msg " : "Copy msg ") << msg_name << " to " << target_name << '\n';
  // Only a result of exactly 1 counts as opened; any other value ends the action with 0.
  if (target.Open() != 1) {
    Log.Start(100) << "Error opening base '" << target_name << "'" << ProblemSuffix(target) << '\n';
    return 0;
  }
  // The copy is written before the original goes, so a failure loses
  // nothing.
  if (!target.WriteNewMsg(message)) {
    Log.Start(100) << "Error writing message " << msg_name << " to " << target_name
                   << ProblemSuffix(target) << '\n';
    target.Close();
    return 0;
  }
  // A failed delete after a successful write leaves the message in both bases and returns 0.
  if (move && !base.DeleteMsg()) {
    Log.Start(100) << "Error deleting message " << msg_name << '\n';
    target.Close();
    return 0;
  }
  target.Close();
  // Counters grow only after every step has succeeded.
  ++(move ? Counts.moved : Counts.copied);
  return 1;
}

int DeleteMessage(MsgBase& base) {
  std::string msg_name = base.MsgName();
  Log.Start(102) << "Delete msg " << msg_name << '\n';
  if (!base.DeleteMsg()) {
    Log.Start(100) << "Error deleting message " << msg_name << '\n';
    return 0;
  }
  ++Counts.deleted;
  return 1;
}

int RewriteMessage(Action& action, MsgBase& base, cMSG& message) {
  std::string msg_name = base.MsgName();
  Log.Start(102) << "Rewrite msg " << msg_name << '\n';
  // Source and destination are the same message here; BuildHeader reads from its own copy of it.
  BuildHeader(message, message, *action.Header);
  NormalizeAndVia(message);
  return WriteBack(base, message, "Error rewriting message ");
}

int NewMessage(Action& action, MsgBase& /*base*/, cMSG& message) {
  ::Template& tpl = *action.Template;
  MsgBase& target = *action.Target;
  cMSG created;
  TemplateBinding bound(tpl, message, created);
  created.date = RulesNow();
  Log.Start(102) << "Create new msg in " << target.BaseName() << '\n';
  // Every return after a successful Open goes through finish, so the target is closed on each of
  // those paths.
  auto finish = [&](int result) {
    target.Close();
    return result;
  };
  if (target.Open() != 1) {
    Log.Start(100) << "Error opening base '" << target.BaseName() << "'" << '\n';
    return 0;
  }
  BuildHeader(message, created, *action.Header);
  // The source message is normalized; the new message gets a fresh MSGID through NewMsgId.
  NormalizeKludges(message);
  created.attr |= cMSG::NewMsgId;
  // A failed template expansion writes nothing and gives 0.
  if (!tpl.Expand()) return finish(0);
  tpl.ToBody(created);
  ViaWhenAlways(created);
  if (!target.WriteNewMsg(created)) {
    Log.Start(100) << "Error writing new message " << target.MsgName() << ProblemSuffix(target)
                   << '\n';
    return finish(0);
  }
  return finish(1);
}

int IgnoreMessage(MsgBase& base) {
  // Logged only when LogIgnore is set; the result is always 1.
  if (Cfg.LogIgnore) Log.Start(102) << "Ignore msg " << base.MsgName() << '\n';
  return 1;
}

int DisplayText(Action& action, cMSG& message) {
  // The sysop's own note: a quiet run keeps it in the log file.
  Log.StartRoutine(100) << OemText{ExpandText(&message, action.Text)} << '\n';
  return 1;
}

namespace {

// Takes back the parts a failed Split wrote, so that only the original
// stays and the next run splits it once.
void RemoveParts(MsgBase& base, const std::vector<std::uint32_t>& parts) {
  // The last part first: in a base that renumbers after a delete, the parts
  // before it keep their numbers.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    const std::uint32_t number = *it;
    if (!base.DeleteMsgNumber(number))
      Log.Start(100) << "   Error deleting part " << number << " of splitted message." << '\n';
  }
}

}  // namespace

int SplitMessage(Action& action, MsgBase& base, cMSG& message) {
  SetCheckPoint(kCpSplit);
  NormalizeAndVia(message);
  const int lines = action.Lines;
  const int total = message.LineCount();
  // A message within the limit, or one without a body, is left as it is, with result 1.
  if (total <= lines || !message.body) return 1;
  // The parts of a message already moved or deleted would bring it back.
  if (GoneFromBase(base)) return 1;
  std::string msg_name = base.MsgName();
  Log.Start(102) << "Split message " << msg_name << '\n';
  const int parts = (total + lines - 1) / lines;
  const std::string& original = *message.body;
  std::vector<std::uint32_t> written;
  cMSG piece = message;
  std::size_t pos = 0;
  // The loop runs until the whole body is used, so the count of parts written follows the CRs of
  // the body.
  for (int part = 1; pos < original.size(); ++part) {
    std::size_t end = pos;
    for (int n = 0; n < lines && end < original.size(); ++n) {
      // Each pass takes one line up to and including its CR; a body without a final CR puts its
      // tail in the last part.
      std::size_t cr = original.find('\r', end);
      end = cr == std::string::npos ? original.size() : cr + 1;
    }
    // Every part starts with a SPLITTED kludge that carries its number and the computed total.
    std::string text = "\x01SPLITTED: By Velkor. Part " + std::to_string(part) + " of " +
                       std::to_string(parts) + "\r";
    text.append(original, pos, end - pos);
    piece.body = std::move(text);
    // Part 1 keeps the original's MSGID; a duplicate checker downstream
    // would drop every later part carrying the same one.
    if (part > 1) {
      piece.attr |= cMSG::NewMsgId;
      NormalizeKludges(piece);
    }
    if (!base.WriteNewMsg(piece)) {
      Log.Start(100) << "   Error writing splitted message." << '\n';
      RemoveParts(base, written);
      return 0;
    }
    // The numbers are kept so that a later failure deletes exactly the parts written so far.
    written.push_back(base.LastWrittenNumber());
    pos = end;
  }
  Log.Start(102) << "   Message splitted to " << parts << " Parts" << '\n';
  // The original goes only now that every part is stored.
  if (!base.DeleteMsg()) {
    Log.Start(100) << "   Error deleting splitted message." << '\n';
    return 0;
  }
  return 1;
}

int AddNote(Action& action, MsgBase& base, cMSG& message) {
  ::Template& tpl = *action.Template;
  NormalizeAndVia(message);
  std::string msg_name = base.MsgName();
  std::string note;
  {
    // The template is bound only inside this block, while it expands.
    TemplateBinding bound(tpl, message);
    Log.Start(102) << "Add note " << tpl.fileName << " to msg " << msg_name << '\n';
    if (!tpl.Expand()) return 0;
    note = tpl.output;
  }
  // The note's LF line ends become the CR line ends of a message body.
  for (char& c : note) {
    if (c == '\n') c = '\r';
  }
  // The note goes in front of the existing body.
  if (message.body) note += *message.body;
  message.body = note;
  // The body now has text, so the Empty attribute is cleared.
  message.attr &= ~static_cast<std::uint32_t>(cMSG::Empty);
  return WriteBack(base, message, "Error rewriting message ");
}

int RecodeMessage(Action& action, MsgBase& base, cMSG& message) {
  std::string msg_name = base.MsgName();
  Log.Start(102) << "Recode msg " << msg_name << '\n';
  NormalizeKludges(message);
  // Kludges are normalized first, then every byte is mapped through the 256-entry table.
  message.Recode(action.RecodeTable.data());
  return WriteBack(base, message, "Error recoding message ");
}

int ExecuteAction(Action& action, MsgBase& base, cMSG& message, Outbound& outbound) {
  SetCheckPoint(kCpExecuteAction);
  // Each ActionCode goes to its worker, and the worker's 0 or 1 is returned unchanged.
  switch (action.ActionKind) {
    case ActionCode::Move:
      return MoveOrCopy(action, base, message, true);
    case ActionCode::Copy:
      return MoveOrCopy(action, base, message, false);
    case ActionCode::Delete:
      return DeleteMessage(base);
    case ActionCode::Rewrite:
      return RewriteMessage(action, base, message);
    case ActionCode::NewMsg:
      return NewMessage(action, base, message);
    case ActionCode::Ignore:
      return IgnoreMessage(base);
    case ActionCode::Display:
      return DisplayText(action, message);
    case ActionCode::Route:
      return RouteAction(action, base, message, outbound);
    case ActionCode::Flag:
      return CreateFlagFile(action);
    case ActionCode::WriteFile:
      return WriteTemplateFile(action, message, false);
    case ActionCode::AppendToFile:
      return WriteTemplateFile(action, message, true);
    case ActionCode::Call:
      return CallProgram(action, message, outbound);
    case ActionCode::DeleteAttach:
      return DeleteAttachedFiles(action, base, message);
    case ActionCode::ChangePath:
      return ChangeAttachedPath(action, base, message);
    case ActionCode::MoveAttach:
      return MoveAttachedFiles(action, base, message);
    case ActionCode::CopyAttach:
      return CopyAttachedFiles(action, base, message);
    case ActionCode::Split:
      return SplitMessage(action, base, message);
    case ActionCode::AddNote:
      return AddNote(action, base, message);
    case ActionCode::DelFile:
      return DeleteFile(action);
    case ActionCode::Poll:
      return PollAction(action, message, outbound);
    case ActionCode::Recode:
      return RecodeMessage(action, base, message);
    // None does nothing and falls through to success.
    case ActionCode::None:
      break;
  }
  return 1;
}
