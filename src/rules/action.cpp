/*
 * Builds the Action records of the configuration, one factory per group of kinds. Every factory
 * starts from NewAction, which sets the kind and owner and copies the current route directories,
 * then fills only the fields its kind uses. Factories that can fail clear *error first and return
 * null, dropping the half-built action. Move, Copy and NewMsg get their receiving base through
 * OpenTarget; template actions read theirs through ReadActionTemplate with the owner as the
 * template's rule.
 */
#include "rules/action.h"

#include <cstdlib>
#include <cstring>

#include "msgbase/base_problem.h"
#include "outbound/outbound_settings.h"
#include "platform/file_system.h"
#include "rules/rules_check_points.h"
#include "rules/scan_dir.h"
#include "run/check_point.h"
#include "run/config_error.h"

namespace {

// Longest path that ChangePath and MoveAttach accept; CopyAttach is not held to it.
constexpr std::size_t kMaxPathArgument = 72;

std::unique_ptr<Action> NewAction(ActionCode kind, ScanDir* owner) {
  auto action = std::make_unique<Action>();
  action->ActionKind = kind;
  action->Owner = owner;
  // Copied now, so a later change of the globals does not reach an action that was already read.
  action->BeforeRoute = BeforeRouteDir;
  action->AfterRoute = AfterRouteDir;
  return action;
}

// The receiving base of Move, Copy and NewMsg, bound for writing.
std::unique_ptr<MsgBase> OpenTarget(const std::string& name, std::string* error) {
  std::unique_ptr<MsgBase> base = CreateMsgBase(name, PasswordFor);
  // *error stays as the caller cleared it on this path and on the writability check below.
  if (!base) return nullptr;
  if (!base->Set(name, ForWrite)) {
    *error = WithHint("Invalid message base name.", BaseProblem(name));
    return nullptr;
  }
  if (!base->CheckWritable()) return nullptr;
  // A *.MSG base learns its highest number; a base that cannot be read
  // shows when a message is written into it.
  base->Rewind();
  return base;
}

}  // namespace

Action::Action() {
  Addr.Clear();
  // Every byte starts mapped to itself, e.g. 0x41 to 0x41; MakeRecodeAction reads the map file
  // into this table.
  for (int i = 0; i < 256; ++i) RecodeTable[i] = static_cast<unsigned char>(i);
}

const char* ActionKindText(ActionCode kind) {
  // No default: a new kind without its name here is a compiler warning.
  switch (kind) {
    case ActionCode::None:
      return "Error!";
    case ActionCode::Move:
      return "Move";
    case ActionCode::Copy:
      return "Copy";
    case ActionCode::Delete:
      return "Delete";
    case ActionCode::Rewrite:
      return "Rewrite";
    case ActionCode::NewMsg:
      return "NewMsg";
    case ActionCode::Ignore:
      return "Ignore";
    case ActionCode::Display:
      return "Display";
    case ActionCode::Route:
      return "Route";
    case ActionCode::Flag:
      return "Flag";
    case ActionCode::WriteFile:
      return "WriteFile";
    case ActionCode::Call:
      return "Call";
    case ActionCode::DeleteAttach:
      return "DeleteAttach";
    case ActionCode::ChangePath:
      return "ChangePath";
    case ActionCode::MoveAttach:
      return "MoveAttach";
    case ActionCode::Split:
      return "Split";
    case ActionCode::AppendToFile:
      return "AppendToFile";
    case ActionCode::AddNote:
      return "AddNote";
    case ActionCode::DelFile:
      return "DelFile";
    case ActionCode::Poll:
      return "Poll";
    case ActionCode::CopyAttach:
      return "CopyAttach";
    case ActionCode::Recode:
      return "Recode";
  }
  // Reached only for a value cast into ActionCode from outside the listed codes.
  return "Unknown";  // a value outside the enumeration
}

std::unique_ptr<Action> MakePlainAction(ActionCode kind, ScanDir* owner) {
  return NewAction(kind, owner);
}

std::unique_ptr<Action> MakeBaseAction(ActionCode kind, const std::string& base_name,
                                       ScanDir* owner, std::string* error) {
  error->clear();
  auto action = NewAction(kind, owner);
  // On failure the unique_ptr destroys the action, so nothing of it outlives the error.
  action->Target = OpenTarget(base_name, error);
  if (!action->Target) return nullptr;
  return action;
}

std::unique_ptr<Action> MakeRewriteAction(std::unique_ptr<NormalMask> header, ScanDir* owner) {
  auto action = NewAction(ActionCode::Rewrite, owner);
  action->Header = std::move(header);
  return action;
}

std::unique_ptr<::Template> ReadActionTemplate(const std::string& file, ScanDir* owner,
                                               std::string* error) {
  auto tpl = std::make_unique<::Template>();
  if (!tpl->SetFile(file)) {
    *error = "Template file is not accesible.";
    return nullptr;
  }
  tpl->rule = owner;
  return tpl;
}

std::unique_ptr<Action> MakeNewMsgAction(const std::string& template_file,
                                         const std::string& base_name,
                                         std::unique_ptr<NormalMask> header, ScanDir* owner,
                                         std::string* error) {
  error->clear();
  auto action = NewAction(ActionCode::NewMsg, owner);
  action->Header = std::move(header);
  // The template is read before the base is opened, so a missing template file fails without
  // touching the base.
  action->Template = ReadActionTemplate(template_file, owner, error);
  if (!action->Template) return nullptr;
  action->Target = OpenTarget(base_name, error);
  if (!action->Target) return nullptr;
  return action;
}

std::unique_ptr<Action> MakeDisplayAction(const std::string& text, ScanDir* owner) {
  auto action = NewAction(ActionCode::Display, owner);
  action->Text = text;
  return action;
}

std::unique_ptr<Action> MakeCallAction(const std::string& command, ScanDir* owner) {
  auto action = NewAction(ActionCode::Call, owner);
  action->Text = command;
  return action;
}

std::unique_ptr<Action> MakeCallTemplateAction(const std::string& template_file,
                                               const std::string& file_name,
                                               const std::string& command, ScanDir* owner,
                                               std::string* error) {
  error->clear();
  auto action = NewAction(ActionCode::Call, owner);
  action->Template = ReadActionTemplate(template_file, owner, error);
  if (!action->Template) return nullptr;
  action->FileName = file_name;
  action->Text = command;
  return action;
}

std::unique_ptr<Action> MakeFileAction(ActionCode kind, const std::string& file_name,
                                       ScanDir* owner) {
  auto action = NewAction(kind, owner);
  action->FileName = file_name;
  return action;
}

std::unique_ptr<Action> MakeAddNoteAction(const std::string& template_file, ScanDir* owner,
                                          std::string* error) {
  error->clear();
  auto action = NewAction(ActionCode::AddNote, owner);
  action->Template = ReadActionTemplate(template_file, owner, error);
  if (!action->Template) return nullptr;
  return action;
}

std::unique_ptr<Action> MakeWriteFileAction(ActionCode kind, const std::string& template_file,
                                            const std::string& file_name, ScanDir* owner,
                                            std::string* error) {
  error->clear();
  auto action = NewAction(kind, owner);
  action->Template = ReadActionTemplate(template_file, owner, error);
  if (!action->Template) return nullptr;
  action->FileName = file_name;
  return action;
}

std::unique_ptr<Action> MakeRouteAction(ActionCode kind, ::Flavour flavour, const FtnAddr& addr,
                                        ScanDir* owner, std::string* error) {
  error->clear();
  // Only Route is refused in a block that is itself the BeforeRoute or AfterRoute directory; Poll
  // passes, and so does an action without an owner.
  if (kind == ActionCode::Route && owner && (owner->IsBeforeRoute || owner->IsAfterRoute)) {
    *error = "You can not use the Action Route in 'ScanDir: @AfterRoute|@BeforeRoute'";
    return nullptr;
  }
  // Every pattern mark except MarkTo is refused, so each of zone, net, node and point is either
  // plain or carries MarkTo; any other mark in any part gives the error.
  const std::uint32_t refused = kPatternMarks & ~static_cast<std::uint32_t>(MarkTo);
  for (std::int32_t c : {addr.zone, addr.net, addr.node, addr.point}) {
    if (HasMark(c, refused)) {
      *error = kind == ActionCode::Route ? "Invalid routing address." : "Invalid poll address.";
      return nullptr;
    }
  }
  auto action = NewAction(kind, owner);
  action->Flavour = flavour;
  action->Addr = addr;
  return action;
}

std::unique_ptr<Action> MakeAttachPathAction(ActionCode kind, const std::string& path,
                                             ScanDir* owner, std::string* error) {
  error->clear();
  // ChangePath may name a directory that does not exist; MoveAttach and CopyAttach need one that
  // does.
  if (kind != ActionCode::ChangePath && !platform::IsDirectory(path)) {
    *error = "Target directory not found.";
    return nullptr;
  }
  // An 80-character path, for example, fails for ChangePath and MoveAttach but is accepted for
  // CopyAttach.
  if (kind != ActionCode::CopyAttach && path.size() > kMaxPathArgument) {
    *error = "New path too long";
    return nullptr;
  }
  auto action = NewAction(kind, owner);
  action->FileName = path;
  return action;
}

std::unique_ptr<Action> MakeSplitAction(long lines, ScanDir* owner, std::string* error) {
  error->clear();
  // Both bounds are inclusive and checked on the long before it narrows to int: 1 and 65535 pass,
  // 0 and 65536 fail.
  if (lines < 1 || lines > 65535) {
    *error = "Parameter 'Lines' should be positive integer between 1 and 65535";
    return nullptr;
  }
  auto action = NewAction(ActionCode::Split, owner);
  action->Lines = static_cast<int>(lines);
  return action;
}

std::unique_ptr<Action> MakeRecodeAction(const std::string& map_file, ScanDir* owner,
                                         std::string* error) {
  error->clear();
  auto action = NewAction(ActionCode::Recode, owner);
  // ReadCharMap writes into the identity table set by the constructor; when it fails the action is
  // dropped with whatever it had read.
  if (!ReadCharMap(map_file, &action->RecodeTable, error)) return nullptr;
  return action;
}

