// A template file written by the sysop: plain text in which "@Name" stands
// for a value from the message being processed, the message being made, the
// rule that owns the action or the global settings. Template reads the file,
// replaces the macros and hands the result on as a file, a note or a message
// body.
//
// Use: bind the messages with a TemplateBinding (rule is set once, by the
// action that owns the template), Expand(), then consume output (SaveTo,
// ToBody, or read it) while the binding lives.
#pragma once

#include <string>
#include <string_view>

#include "compose/rule_settings.h"

class cMSG;

class Template {
 public:
  // Longest piece of a template line handed to ExpandLine at once; longer
  // lines arrive in pieces.
  static constexpr int kLineSize = 4096;

  Template() = default;
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;

  // 0 when no file of that name exists; otherwise keeps the name, 1.
  int SetFile(const std::string& name);

  // Reads the template file (text mode: CR LF ends a line like LF) and
  // appends the expanded text to output; every CR of output then becomes LF.
  // 1 on success; 0 with a log line (level 100) otherwise.
  int Expand();

  // Writes output to the file: create = 1 creates or empties it, otherwise
  // the text is appended. 1 on success; 0 with a log line otherwise.
  int SaveTo(const std::string& name, int create);

  // The message's body becomes output with every LF turned into CR.
  void ToBody(cMSG& message) const;

  // Empties output.
  void Reset() { output.clear(); }

  // Expands one text ("@@" gives "@", "@Name" a macro value, unknown names
  // stay as written) and appends it to output. Always 1: no macro fails.
  // Running out of memory ends the run ("Internal Error. Out of memory.").
  int ExpandLine(std::string_view text);

  void PutChar(char c) { output += c; }
  void PutText(std::string_view text) { output += text; }

  // The template file; empty when none is set.
  std::string fileName;
  // The message being processed; null when there is none.
  const cMSG* msg = nullptr;
  // The message being made (NewMsg); for every other user the same as msg.
  const cMSG* newMsg = nullptr;
  // The settings of the rule whose action owns the template; null for the
  // traffic log and for texts expanded by ExpandText.
  const RuleSettings* rule = nullptr;
  // When set, every macro value is written as exactly one /bin/sh word
  // (quoted), so text from a message cannot change a command line.
  bool shellWords = false;
  // The expanded text.
  std::string output;

 private:
  void ExpandInto(std::string_view text);
};

// One use of a template: output emptied and the messages bound; on every
// way out, output emptied again and the messages unbound, so no pointer to
// a message outlives it.
class TemplateBinding {
 public:
  // msg and newMsg both the message being processed.
  TemplateBinding(Template& tpl, const cMSG& message) : TemplateBinding(tpl, message, message) {}
  // newMsg the message being made from msg.
  TemplateBinding(Template& tpl, const cMSG& message, const cMSG& made) : tpl_(tpl) {
    tpl_.Reset();
    tpl_.msg = &message;
    tpl_.newMsg = &made;
  }
  ~TemplateBinding() {
    tpl_.Reset();
    tpl_.msg = tpl_.newMsg = nullptr;
  }
  TemplateBinding(const TemplateBinding&) = delete;
  TemplateBinding& operator=(const TemplateBinding&) = delete;

 private:
  Template& tpl_;
};
