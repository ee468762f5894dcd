// "Action:" adds an action to the current DoList of the last block. It needs
// a mask before it in the block; the first mask after an action opens the
// next DoList.
//
//   "Action:" body ["[" schedule "]"] EOL          schedule: schedule_items.cpp
//
//   body := "Delete" | "Ignore" | "DeleteAttach"
//         | "Move" STRING | "Copy" STRING          the receiving base
//         | "Rewrite" AddressFields                the header template (mask_statements.cpp)
//         | "NewMsg" STRING STRING AddressFields   template file, base, header template
//         | "Display" STRING                       text with macros
//         | "Flag" STRING | "DelFile" STRING       file name
//         | "AddNote" STRING                       template file
//         | "WriteFile" STRING STRING              template file, output file
//         | "AppendToFile" STRING STRING           template file, output file
//         | "Call" STRING                          command line
//         | "Call" STRING STRING STRING            template file, its output file, command line
//         | "Route" flavour AddressArg             destination: an address, "%" or "%" "." 0
//         | "Poll" flavour AddressArg
//         | "ChangePath" STRING                    new path of attached files ("" strips it)
//         | "MoveAttach" STRING | "CopyAttach" STRING   target directory
//         | "Split" NUMBER                         lines per part, 1-65535
//         | "Recode" STRING                        character-map file
//   flavour := "Hold" | "Crash" | "Direct" | "Normal"
//
// The arguments of a body are checked as soon as the body is read; only
// "NewMsg" reads its template and base when the whole line is complete.

#include <memory>

#include "config/keywords.h"
#include "config/rule_statements.h"
#include "rules/action.h"
#include "rules/scan_dir.h"

namespace {

using ActionPtr = std::unique_ptr<Action>;

// A factory's result: the action, or the report of its error.
int Made(ActionPtr made, const std::string& error, ActionPtr* action) {
  if (!made) return FailWith(error);
  *action = std::move(made);
  return 0;
}

int ParseFlavour(ConfigParser& p, ::Flavour* flavour) {
  Kw kw;
  if (!p.ExpectKeyword({Kw::Hold, Kw::Crash, Kw::Direct, Kw::Normal}, &kw)) return -1;
  switch (kw) {
    case Kw::Hold:
      *flavour = FlavourHold;
      break;
    case Kw::Crash:
      *flavour = FlavourCrash;
      break;
    case Kw::Direct:
      *flavour = FlavourDirect;
      break;
    default:
      *flavour = FlavourNormal;
      break;
  }
  return 0;
}

// "[" schedule "]" when the next token is "[".
int ParseBracketedSchedule(ConfigParser& p, TimesList& times) {
  if (!p.PeekIsChar('[')) return 0;
  p.Next();
  if (ParseSchedule(p, times) != 0) return -1;
  return p.ExpectChar(']') ? 0 : -1;
}

// "NewMsg" STRING STRING AddressFields ["[" schedule "]"] EOL
int ParseNewMsg(ConfigParser& p, ScanDir* owner) {
  std::string template_file;
  std::string base_name;
  if (!p.ExpectString(&template_file) || !p.ExpectString(&base_name)) return -1;
  std::unique_ptr<NormalMask> header = MakeHeaderTemplate(owner);
  if (ParseHeaderFields(p, *header, true) != 0) return -1;
  TimesList times;
  if (ParseBracketedSchedule(p, times) != 0 || !p.ExpectEol()) return -1;
  std::string error;
  ActionPtr action = MakeNewMsgAction(template_file, base_name, std::move(header), owner, &error);
  if (!action) return FailWith(error);
  action->Times = std::move(times);
  owner->AppendAction(std::move(action));
  return 0;
}

// Every body but "NewMsg"; the action is made as soon as its body is read.
int ParseBody(ConfigParser& p, Kw kind, ScanDir* owner, ActionPtr* action) {
  std::string error;
  std::string first;
  std::string second;
  switch (kind) {
    case Kw::Delete:
      *action = MakePlainAction(ActionCode::Delete, owner);
      return 0;
    case Kw::Ignore:
      *action = MakePlainAction(ActionCode::Ignore, owner);
      return 0;
    case Kw::DeleteAttach:
      *action = MakePlainAction(ActionCode::DeleteAttach, owner);
      return 0;
    case Kw::Move:
    case Kw::Copy: {
      if (!p.ExpectString(&first)) return -1;
      ActionCode code = kind == Kw::Move ? ActionCode::Move : ActionCode::Copy;
      return Made(MakeBaseAction(code, first, owner, &error), error, action);
    }
    case Kw::Rewrite: {
      std::unique_ptr<NormalMask> header = MakeHeaderTemplate(owner);
      if (ParseHeaderFields(p, *header, true) != 0) return -1;
      *action = MakeRewriteAction(std::move(header), owner);
      return 0;
    }
    case Kw::Display:
      if (!p.ExpectMessageText(&first)) return -1;
      *action = MakeDisplayAction(first, owner);
      return 0;
    case Kw::Flag:
    case Kw::DelFile:
      if (!p.ExpectString(&first)) return -1;
      *action =
          MakeFileAction(kind == Kw::Flag ? ActionCode::Flag : ActionCode::DelFile, first, owner);
      return 0;
    case Kw::AddNote:
      if (!p.ExpectString(&first)) return -1;
      return Made(MakeAddNoteAction(first, owner, &error), error, action);
    case Kw::WriteFile:
    case Kw::AppendToFile: {
      if (!p.ExpectString(&first) || !p.ExpectString(&second)) return -1;
      ActionCode code = kind == Kw::WriteFile ? ActionCode::WriteFile : ActionCode::AppendToFile;
      return Made(MakeWriteFileAction(code, first, second, owner, &error), error, action);
    }
    case Kw::Call: {
      if (!p.ExpectString(&first)) return -1;
      if (p.Peek().code != kTokString) {
        *action = MakeCallAction(first, owner);
        return 0;
      }
      std::string command;
      if (!p.ExpectString(&second) || !p.ExpectString(&command)) return -1;
      return Made(MakeCallTemplateAction(first, second, command, owner, &error), error, action);
    }
    case Kw::Route:
    case Kw::Poll: {
      ::Flavour flavour;
      FtnAddr addr;
      if (ParseFlavour(p, &flavour) != 0 || !p.ParseAddressArg(&addr)) return -1;
      ActionCode code = kind == Kw::Route ? ActionCode::Route : ActionCode::Poll;
      return Made(MakeRouteAction(code, flavour, addr, owner, &error), error, action);
    }
    case Kw::ChangePath:
    case Kw::MoveAttach:
    case Kw::CopyAttach: {
      if (!p.ExpectString(&first)) return -1;
      ActionCode code = kind == Kw::ChangePath   ? ActionCode::ChangePath
                        : kind == Kw::MoveAttach ? ActionCode::MoveAttach
                                                 : ActionCode::CopyAttach;
      return Made(MakeAttachPathAction(code, first, owner, &error), error, action);
    }
    case Kw::Split: {
      std::uint32_t lines;
      if (!p.ExpectNumber(&lines)) return -1;
      return Made(MakeSplitAction(static_cast<long>(lines), owner, &error), error, action);
    }
    case Kw::Recode:
      if (!p.ExpectString(&first)) return -1;
      return Made(MakeRecodeAction(first, owner, &error), error, action);
    default:
      return p.SyntaxError();
  }
}

}  // namespace

int ParseActionStatement(ConfigParser& p, Kw) {
  ScanDir* owner = LastBlock();
  std::string error = owner ? owner->ActionStartError() : "Action without Mask.";
  if (!error.empty()) return Fail(error);
  Token body = p.Next();
  if (!body.IsKeyword()) return p.SyntaxError();
  if (body.Is(Kw::NewMsg)) return ParseNewMsg(p, owner);
  ActionPtr made;
  if (ParseBody(p, body.Keyword(), owner, &made) != 0) return -1;
  Action* action = owner->AppendAction(std::move(made));
  if (ParseBracketedSchedule(p, action->Times) != 0) return -1;
  return p.ExpectEol() ? 0 : -1;
}
