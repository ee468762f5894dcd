// The settings a ScanDir block may give for itself ("MaxAge:",
// "MaxAttachSize:", "LoopStr:", "FileInbound:"), as templates and attached
// files see them. The block's value wins; the global one in Cfg is used when
// the block has none.
//
// The rules engine keeps one RuleSettings per ScanDir (filled by the block's
// statements) and hands a pointer to it to Template::rule while an action of
// that block expands a template; the traffic log and ExpandText pass none.
// Around every attached-file test or action of a block it opens a
// FileInboundScope with the same pointer.
#pragma once

#include <optional>
#include <string>

struct RuleSettings {
  // 0 = not given in the block: the global value applies.
  unsigned MaxAge = 0;
  unsigned MaxAttachSize = 0;
  // Not set = the global value applies.
  std::optional<std::string> LoopStr;
  std::optional<std::string> FileInbound;
};

// Effective values: the rule's own (rule may be null), else the global one.
// For MaxAge and MaxAttachSize, 0 means neither is set.
unsigned EffectiveMaxAge(const RuleSettings* rule);
unsigned EffectiveMaxAttachSize(const RuleSettings* rule);
// Null when neither the rule nor the configuration gives a loop string.
const std::string* EffectiveLoopStr(const RuleSettings* rule);

// The file inbound in force now: the FileInbound of the innermost open
// FileInboundScope whose rule has one, else the global "FileInbound:".
// Null when no file inbound is set at all.
const std::string* CurrentFileInbound();

// While it lives, the rule's own FileInbound (when it has one) stands in for
// the global file inbound; the previous one is back when it is destroyed,
// on every path out of the caller. A rule without FileInbound (or null)
// changes nothing. Scopes nest (BeforeRoute/AfterRoute blocks).
class FileInboundScope {
 public:
  explicit FileInboundScope(const RuleSettings* rule);
  ~FileInboundScope();
  FileInboundScope(const FileInboundScope&) = delete;
  FileInboundScope& operator=(const FileInboundScope&) = delete;

 private:
  const std::string* previous_;
  bool active_;
};
