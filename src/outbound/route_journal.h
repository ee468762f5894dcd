// The route journal: before a message is appended to a packet, a record of
// what the append will be (the source message: its file, or its base and
// its key there; the packet, where the message will stand, the length and
// a hash of its bytes) is written into
// this run's journal file, "velkor.PID.route", which begins with Velkor's
// process mark. Usually the record of the latest append is the only one
// that matters: once the source is deleted, nothing is left to settle. When
// the sources of a batch are deleted together (SyncOutbound, KeepRecords),
// the records of the batch follow one another until they are deleted.
//
// A run killed between an append and the deletion of its source leaves the
// record; the next run settles it at start (RecoverRouteJournals): a message
// whole in its packet has its source deleted, a message that is not whole
// is taken out of the packet and its source stays. So every routed message
// arrives once. The file is mapped into memory, so a record and its "done"
// are stores, not system calls; no sync: the record survives a kill of the
// process, not a power loss (SyncOutbound syncs it with the outbound).
#pragma once

#include <memory>
#include <string>

#include "msgbase/msg_base.h"
#include "outbound/pkt.h"
#include "platform/file_system.h"
#include "platform/file_system_seam.h"

// The message an append comes from, as the journal names it to the run that
// settles the append after a stop.
struct JournalSource {
  // A message that is a file of its own (*.MSG), with the file as it was
  // read when known: the recovery deletes only that file, never one made
  // later under its name.
  std::string file;
  bool identified = false;
  platform::FileIdentity identity;
  // Or a message of a base (a Squish or JAM area, a directory of packets)
  // and its key there (MsgBase::MessageKey).
  std::string base;
  std::string key;

  bool Empty() const { return file.empty() && key.empty(); }
};

// What names the current message of base to the journal; Empty when the
// kind can name it neither way.
JournalSource JournalSourceOf(MsgBase& base);

class RouteJournal : public AppendRecorder {
 public:
  explicit RouteJournal(platform::FileSystem& files = platform::RealFileSystem());
  ~RouteJournal() override;
  RouteJournal(const RouteJournal&) = delete;
  RouteJournal& operator=(const RouteJournal&) = delete;

  // Records follow one another until SourceDeleted (keep) instead of each
  // replacing the one before.
  void KeepRecords(bool keep) { keepRecords_ = keep; }
  // The message about to be written comes from source; attached: its files
  // still have to reach the flow file after the append.
  void SetSource(const JournalSource& source, bool attached);
  // The attached files of the latest message are in the flow file.
  bool FlowDone();
  // The source of the latest message (with KeepRecords: of every message
  // recorded) was deleted: nothing is left to settle, and a later message
  // that gets the same file name must never be taken for it.
  void SourceDeleted();
  // Removes the journal file (the run or its scan ended cleanly).
  void Close();

  bool BeforeAppend(const AppendPlan& plan) override;

 private:
  bool Write();

  platform::FileSystem& files_;
  std::unique_ptr<platform::File> file_;
  std::string path_;
  std::size_t markSize_ = 0;
  std::size_t written_ = 0;  // the bytes after the mark that records have used
  bool keepRecords_ = false;
  // After the mark: where the latest record begins, where the records end.
  std::size_t recordAt_ = 0;
  std::size_t end_ = 0;
  std::string source_;  // the record's lines that name the source
  std::string stamp_;  // " DEVICE:INODE:SIZE:SECONDS.NANOSECONDS" of the source, or empty
  bool attached_ = false;
  std::string record_;  // the latest record, without its attach state
  std::string text_;    // the latest record as written (its buffer kept for the next)
};

// Settles the journals that killed runs left in the directory (their process
// is gone), each with a log line, and removes them. The records of a journal
// are settled from the latest to the first.
void RecoverRouteJournals(const std::string& dir);
