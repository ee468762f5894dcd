// One interface over every kind of message base. The kind is chosen by the
// first character of the base name: "$" Squish, "@" JAM, "#" packets, any
// other a directory of numbered *.MSG files (the table of kinds is
// base_kinds.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "message/cmsg.h"

namespace platform {
struct FileIdentity;
}

// What a base is bound for (second argument of MsgBase::Set). ForFinish:
// to finish what a stopped run began in it (delete a message it routed);
// a missing base is never created for it.
enum SetPurpose { ForScan = 1, ForWrite = 2, ForFinish = 3 };

// What FindByKey found.
enum class KeyLookup {
  Found,   // the base stands on the message the key names
  Gone,    // no message is stored under the key any more
  Other,   // another message stands where the key points (the base was packed)
  Failed,  // the base cannot be looked at now (locked, damaged); LastProblem says why
};

// What ReadMsg found. The scan loop logs a locked message and goes on; a
// damaged one goes to the bad-message handling.
enum class ReadResult {
  Read,      // the message is in the cMSG
  Locked,    // held by another process for now; try again on a later run
  Vanished,  // removed by another program since the walk listed it
  Damaged,   // cannot be read: missing, truncated or corrupt
};

// Where Rewind or Next left the walk.
enum class WalkResult {
  AtMessage,  // the cursor stands on a message
  AtEnd,      // no (further) message: the base is empty or the walk is done
  Failed,     // the base cannot be read (a directory that cannot be listed,
              // an area whose header cannot be read); LastProblem says why
};

// A message exactly as its storage holds it (the copy of bad messages).
struct RawMsg {
  std::vector<unsigned char> bytes;
  std::uint32_t Count() const { return static_cast<std::uint32_t>(bytes.size()); }
};

// A cursor over one base: bound once (Set), then opened, walked and closed
// again and again. The walk (Rewind, Next) says what happened in a
// WalkResult; the other operations return 1 for success and 0 for failure
// or for "nothing there".
class MsgBase {
 public:
  virtual ~MsgBase() = default;

  // Forgets any walk, looks at the base afresh and stands on its first
  // message. An empty base is AtEnd; one that cannot be looked at is
  // Failed, never taken for empty.
  virtual WalkResult Rewind() = 0;
  // Binds the object to a base name (Reset first). 1 when usable.
  virtual int Set(const std::string& name, SetPurpose purpose) = 0;
  // Moves to the next existing message; AtEnd past the last one, and when
  // a stop signal ended the walk (the caller asks StopRequested). After
  // DeleteMsg it reaches the message that followed the deleted one.
  virtual WalkResult Next() = 0;
  // Ends the walk at the messages present now: Next never reaches a message
  // written after this call (by this object or by another program); those
  // are left for a walk after the next Rewind.
  virtual void FreezeWalk() = 0;
  // Reads the current message (msg is cleared once the message is open).
  virtual ReadResult ReadMsg(cMSG& msg) = 0;
  // A quick look at the current message for a scan that first asks only
  // its names, its subject and (with_date) its date: sets those fields of
  // msg as ReadMsg would, and attr to the bits the stored header gives
  // (ReadMsg may add more from the control lines and the text, never take
  // one away; the Empty bit is not told). The rest of msg is left as it
  // was. False when the kind has no such look or the message did not read
  // clean as far as the look went: ReadMsg then tells what it is. Nothing
  // may be done with a message on the strength of this look alone.
  virtual bool ReadHeader(cMSG& /*msg*/, bool /*with_date*/) { return false; }
  virtual int RewriteMsg(cMSG& msg) = 0;
  // 1 when deleted or already absent.
  virtual int DeleteMsg() = 0;
  // False once the current message is no longer in the base (DeleteMsg or
  // DeleteMsgNumber took it out); a RewriteMsg would then bring it back.
  virtual bool HasCurrent() = 0;
  virtual int WriteNewMsg(cMSG& msg) = 0;
  // Number of the message the last successful WriteNewMsg or WriteRawMsg
  // of this object created; 0 when there is none.
  virtual std::uint32_t LastWrittenNumber() = 0;
  // Deletes message `number` without moving the walk (taking back a message
  // this object wrote). 1 when deleted or already absent.
  virtual int DeleteMsgNumber(std::uint32_t number) = 0;
  // Drops the bound name and every piece of walk state.
  virtual void Reset() = 0;
  // The current message's stored bytes; null when the kind has none.
  virtual std::unique_ptr<RawMsg> ReadRawMsg() = 0;
  // Stores raw unchanged as a new message; 0 when the kind cannot.
  virtual int WriteRawMsg(const RawMsg& raw) = 0;
  // Short text naming the current message, for log lines.
  virtual std::string MsgName() = 0;
  // The file that holds the current message and nothing else, so that
  // removing it deletes the message; empty when the kind has no such file.
  virtual std::string MessageFile() { return std::string(); }
  // The identity of MessageFile() as the current message was read (or last
  // rewritten), so that a message written later under the same name is not
  // taken for it; false when the kind has no such file.
  virtual bool MessageFileIdentity(platform::FileIdentity* /*id*/) { return false; }
  // A text that finds the current message again in a later run, for a kind
  // whose messages are not files of their own: its number, what the area
  // knows it by and a stamp of its header, so that a message that took its
  // number after a pack is not taken for it; empty when the kind has none.
  virtual std::string MessageKey() { return std::string(); }
  // Stands on the message that key (MessageKey of this base, maybe of an
  // earlier run) names, as the current message: DeleteMsg then deletes it.
  virtual KeyLookup FindByKey(const std::string& /*key*/) { return KeyLookup::Failed; }
  // True while messages that DeleteMsg took are still stored: a packet base
  // takes them out of their packet when its walk leaves the packet.
  virtual bool DeletionsPending() { return false; }
  // The current message's number as the sysop sees it (the file number, the
  // area's message number, the position in the packet); 0 when none.
  virtual std::uint32_t MsgNumber() { return 0; }
  // The bound name as the object keeps it.
  virtual std::string BaseName() = 0;
  // Renumbers the messages to 1..N in their order (only *.MSG does work).
  virtual int Renumber() = 0;
  virtual int CheckWritable() = 0;
  virtual int CheckScannable() = 0;
  virtual int Open() = 0;
  virtual void Close() = 0;
  // Why the last Open, walk step, ReadMsg or write failed, in words (the damage found,
  // the system's reason, a lock held past the wait); "" when the kind
  // cannot tell.
  virtual std::string LastProblem() { return ""; }
};

class FtnAddr;

// The packet password expected from a sender; none when no entry applies.
// A packet base checks the packets it reads against it; the outbound
// settings own the passwords (PasswordFor).
using PktPasswordLookup = std::optional<std::string> (*)(const FtnAddr& sender);

// A new, unbound base object of the kind the name's first character
// selects (BaseKindOf); the caller calls Set next. A packet base checks the
// packets it reads against passwords (null: it expects no password from
// anyone; the program passes PasswordFor).
std::unique_ptr<MsgBase> CreateMsgBase(const std::string& name,
                                       PktPasswordLookup passwords = nullptr);

// ": " and the base's LastProblem, or "" when it names none: the end of a
// log line about a failed read or write.
std::string ProblemSuffix(MsgBase& base);
