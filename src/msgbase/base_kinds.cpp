/*
 * Holds the table of base kinds and the lookups over it. BaseKindOf picks a row by a name's first
 * character and falls back to the last row. BaseKindsText renders every row as one help line.
 */
#include "msgbase/base_kinds.h"

#include <cstdio>

#include "msgbase/base_problem.h"
#include "msgbase/msg_as_msg.h"
#include "msgbase/pkt_base.h"
#include "msgbase/squish_base.h"

namespace {

// Row order matters: the catch-all '\0' row must stay last, because BaseKindOf returns the final
// element for unclaimed names. The '$' and '@' rows build the same class, each passing its prefix
// character.
const BaseKind kKinds[] = {
    {'$', "$PATH", "Squish area",
     [](PktPasswordLookup) -> std::unique_ptr<MsgBase> { return std::make_unique<SQUISH>('$'); },
     BaseWrites::Messages, &AreaProblem},
    {'@', "@PATH", "JAM area",
     [](PktPasswordLookup) -> std::unique_ptr<MsgBase> { return std::make_unique<SQUISH>('@'); },
     BaseWrites::Messages, &AreaProblem},
    {'#', "#DIR!MASK", "type 2+ packets (FTS-0001, FSC-0039/0048)",
     [](PktPasswordLookup passwords) -> std::unique_ptr<MsgBase> {
       return std::make_unique<PKTBASE>(passwords);
     },
     BaseWrites::Deletions, &OpenableBaseProblem},
    {'\0', "DIR", "*.MSG files (FTS-0001 stored messages)",
     [](PktPasswordLookup) -> std::unique_ptr<MsgBase> { return std::make_unique<MSGASMSG>(); },
     BaseWrites::StoredBytes, &MsgDirectoryProblem},
};

const char* WritesText(BaseWrites writes) {
  switch (writes) {
    case BaseWrites::Deletions:
      return "read, messages deleted";
    case BaseWrites::Messages:
      return "read and written";
    case BaseWrites::StoredBytes:
      return "read and written, bad mail";
  }
  return "";
}

}  // namespace

std::span<const BaseKind> BaseKinds() {
  return kKinds;
}

const BaseKind& BaseKindOf(const std::string& name) {
  // An empty name gives '\0', which no row matches because '\0' prefixes are skipped, so it gets
  // the last kind.
  const char first = name.empty() ? '\0' : name[0];
  for (const BaseKind& kind : kKinds)
    if (kind.prefix != '\0' && kind.prefix == first) return kind;
  return kKinds[std::size(kKinds) - 1];
}

std::string BaseKindsText() {
  std::string text;
  for (const BaseKind& kind : kKinds) {
    // snprintf cuts a line longer than 255 characters instead of overflowing.
    char line[256];
    std::snprintf(line, sizeof line, "  %-10s %s: %s\n", kind.form, kind.what,
                  WritesText(kind.writes));
    text += line;
  }
  return text;
}
