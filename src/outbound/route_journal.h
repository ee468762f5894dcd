// The route journal: before a message is appended to a packet, a record of
// what the append will be (the source message's file, the packet, where the
// message will stand, the length and a hash of its bytes) is written into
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

#include "outbound/pkt.h"
#include "platform/file_system.h"
#include "platform/file_system_seam.h"

class RouteJournal : public AppendRecorder {
 public:
  explicit RouteJournal(platform::FileSystem& files = platform::RealFileSystem());
  ~RouteJournal() override;
  RouteJournal(const RouteJournal&) = delete;
  RouteJournal& operator=(const RouteJournal&) = delete;

  // Records follow one another until SourceDeleted (keep) instead of each
  // replacing the one before.
  void KeepRecords(bool keep) { keepRecords_ = keep; }
  // The message about to be written comes from source (its file); attached:
  // its files still have to reach the flow file after the append.
  // identity: the source file as read (null: unknown); the recovery deletes
  // only that file, never one made later under its name.
  void SetSource(const std::string& source, bool attached,
                 const platform::FileIdentity* identity = nullptr);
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
  std::string source_;
  std::string stamp_;  // " DEVICE:INODE:SIZE:SECONDS.NANOSECONDS" of the source, or empty
  bool attached_ = false;
  std::string record_;  // the latest record, without its attach state
  std::string text_;    // the latest record as written (its buffer kept for the next)
};

// Settles the journals that killed runs left in the directory (their process
// is gone), each with a log line, and removes them. The records of a journal
// are settled from the latest to the first.
void RecoverRouteJournals(const std::string& dir);
