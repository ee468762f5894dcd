// Actions: what a DoList does with a message its masks took. Each action
// has a kind, the fields its kind uses, an optional schedule of its own and
// the block it stands in.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "compose/template.h"
#include "ftn/ftn_addr.h"
#include "msgbase/msg_base.h"
#include "outbound/flavour.h"
#include "rules/char_map.h"
#include "rules/mask.h"
#include "rules/times.h"

struct ScanDir;
class Outbound;

// The kinds of actions, with the codes of the "Action:" keywords.
enum class ActionCode : std::uint8_t {
  None = 0,  // never produced by a valid statement
  Move = 1,
  Copy = 2,
  Delete = 3,
  Rewrite = 4,
  NewMsg = 5,
  Ignore = 6,
  Display = 7,
  Route = 8,
  Flag = 9,
  WriteFile = 10,
  Call = 11,
  DeleteAttach = 12,
  ChangePath = 13,
  MoveAttach = 14,
  Split = 15,
  AppendToFile = 16,
  AddNote = 17,
  DelFile = 18,
  Poll = 19,
  CopyAttach = 20,
  Recode = 21,
};

struct Action {
  Action();

  // The action's own schedule; empty = always.
  TimesList Times;
  // Route and Poll target; all MarkAbsent for other kinds.
  FtnAddr Addr;
  ActionCode ActionKind = ActionCode::None;
  // Display text; Call command line.
  std::string Text;
  // Recode: the character map.
  RecodeMap RecodeTable{};
  // Route and Poll.
  ::Flavour Flavour = FlavourNormal;
  // NewMsg, AddNote, WriteFile, AppendToFile, Call with a template.
  std::unique_ptr<::Template> Template;
  // Flag, DelFile, WriteFile, AppendToFile, Call's template output,
  // ChangePath, MoveAttach, CopyAttach.
  std::string FileName;
  // Move, Copy, NewMsg: the base that receives messages.
  std::unique_ptr<MsgBase> Target;
  // Rewrite, NewMsg: the header template.
  std::unique_ptr<NormalMask> Header;
  // Split: lines per part.
  int Lines = 0;
  ScanDir* Owner = nullptr;
  // BeforeRouteDir and AfterRouteDir as they were when the action was read.
  ScanDir* BeforeRoute = nullptr;
  ScanDir* AfterRoute = nullptr;
};

// The kind's keyword as written after "Action:" ("Route", "Copy" ...),
// "Error!" for kind 0 (the LogLevel 5 dump).
const char* ActionKindText(ActionCode kind);

// Factories for the configuration. Each makes an action of one kind for the
// block owner, remembering the BeforeRouteDir and AfterRouteDir of this
// moment. The ones that can fail return null and put the configuration
// error text into *error, or leave *error empty when the failure was
// already reported (by the message base or the template).

// Delete, Ignore, DeleteAttach.
std::unique_ptr<Action> MakePlainAction(ActionCode kind, ScanDir* owner);
// Move or Copy into the base named.
std::unique_ptr<Action> MakeBaseAction(ActionCode kind, const std::string& base_name,
                                       ScanDir* owner, std::string* error);
std::unique_ptr<Action> MakeRewriteAction(std::unique_ptr<NormalMask> header, ScanDir* owner);
std::unique_ptr<Action> MakeNewMsgAction(const std::string& template_file,
                                         const std::string& base_name,
                                         std::unique_ptr<NormalMask> header, ScanDir* owner,
                                         std::string* error);
// Display, Call (command only).
std::unique_ptr<Action> MakeDisplayAction(const std::string& text, ScanDir* owner);
std::unique_ptr<Action> MakeCallAction(const std::string& command, ScanDir* owner);
// Call with a template written to file_name for the command's run.
std::unique_ptr<Action> MakeCallTemplateAction(const std::string& template_file,
                                               const std::string& file_name,
                                               const std::string& command, ScanDir* owner,
                                               std::string* error);
// Flag, DelFile.
std::unique_ptr<Action> MakeFileAction(ActionCode kind, const std::string& file_name,
                                       ScanDir* owner);
// AddNote.
std::unique_ptr<Action> MakeAddNoteAction(const std::string& template_file, ScanDir* owner,
                                          std::string* error);
// WriteFile, AppendToFile.
std::unique_ptr<Action> MakeWriteFileAction(ActionCode kind, const std::string& template_file,
                                            const std::string& file_name, ScanDir* owner,
                                            std::string* error);
// Route, Poll: a flavour and an address (plain, or with MarkTo).
std::unique_ptr<Action> MakeRouteAction(ActionCode kind, ::Flavour flavour, const FtnAddr& addr,
                                        ScanDir* owner, std::string* error);
// ChangePath, MoveAttach, CopyAttach.
std::unique_ptr<Action> MakeAttachPathAction(ActionCode kind, const std::string& path,
                                             ScanDir* owner, std::string* error);
std::unique_ptr<Action> MakeSplitAction(long lines, ScanDir* owner, std::string* error);
// Recode through the character map read from the file.
std::unique_ptr<Action> MakeRecodeAction(const std::string& map_file, ScanDir* owner,
                                         std::string* error);

// A template read for an action of the block (Template::rule is the
// block's settings). Null with "Template file is not accesible." in *error
// when the file cannot be read.
std::unique_ptr<::Template> ReadActionTemplate(const std::string& file, ScanDir* owner,
                                               std::string* error);

// Runs one action on the message read from base. 1 = go on, 0 = the scan
// of this base stops and the run ends after it.
int ExecuteAction(Action& action, MsgBase& base, cMSG& message, Outbound& outbound);

// Fills the header of destination from source through the header template
// (destination may be source itself: Rewrite).
void BuildHeader(const cMSG& source, cMSG& destination, const NormalMask& header);
