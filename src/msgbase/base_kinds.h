// The kinds of message base, one row each: the first character of the base
// names that choose it, the object that serves it, what may be written into
// it and the hint when a base of it cannot be bound. CreateMsgBase,
// BaseProblem, the "BadMessages:" check and "-V" all read this one table.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "msgbase/msg_base.h"

// What a base of a kind takes besides being read.
enum class BaseWrites {
  Deletions,    // only its messages deleted; nothing is written into it
  Messages,     // messages written (Copy, Move, NewMsg, Split, TempMail)
  StoredBytes,  // messages, and a message's stored bytes unchanged (bad mail)
};

struct BaseKind {
  // The first character of its base names; '\0' for the kind of every name
  // that no other row claims.
  char prefix;
  // How a name of the kind is written ("$PATH") and what it names.
  const char* form;
  const char* what;
  // A new, unbound object of the kind; a packet base checks passwords
  // through the lookup.
  std::unique_ptr<MsgBase> (*make)(PktPasswordLookup passwords);
  BaseWrites writes;
  // Why a base of this name cannot be bound, in words that tell the sysop
  // what to do; "" when no cause can be named.
  std::string (*hint)(const std::string& name);
};

// Every kind; the one of unclaimed names comes last.
std::span<const BaseKind> BaseKinds();

// The kind a base name chooses by its first character.
const BaseKind& BaseKindOf(const std::string& name);

// One line per kind for "-V": its name form, what it is, what is done with
// it.
std::string BaseKindsText();
