// The outbound as the scan of one base changes it: the destinations it
// keeps open, with their busy flags and packets, and the flow file being
// changed. Once a message has been
// written for a destination, its flag stays held and its packet open for
// appending until the object ends or gives the destination up, so that each
// further message costs two small writes. A destination is known by its
// outbound name: whatever flavours and whatever form of its address reach
// it, it has one flag, taken once.
//
// With SyncOutbound, the source of a routed message is not deleted at once:
// the sources of a batch of messages wait until the outbound (packets, flow
// files, the route journal) has been synced to the disk once, and are
// deleted then, so that a power loss never takes a message that is gone
// from its base and not yet safe in the outbound. The route journal keeps a
// record of every message of the batch until its sources are deleted, so a
// run killed meanwhile still sends each message once.
//
// The number of open destinations is bounded by the descriptors the process
// may open (the least recently used one is closed first). The Route and
// Poll actions write through the object; a Call, a hook block or a Poll ask
// it to give one or all destinations up first. The exit handler closes the
// one live object (CloseLiveOutbound).
#pragma once

#include <list>
#include <map>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "ftn/ftn_addr.h"
#include "outbound/flavour.h"
#include "outbound/flow_list.h"
#include "outbound/route_journal.h"
#include "platform/file_system.h"
#include "platform/file_system_seam.h"

class cMSG;
class MsgBase;
class PKT;

// Messages routed before the outbound is synced and their sources deleted
// (SyncOutbound).
inline constexpr int kSyncBatch = 100;

class Outbound {
 public:
  // Becomes the live object until it ends (an earlier one is live again
  // then).
  explicit Outbound(platform::FileSystem& files = platform::RealFileSystem());
  ~Outbound();
  Outbound(const Outbound&) = delete;
  Outbound& operator=(const Outbound&) = delete;

  // Writes the message for the destination (PKT::WriteMessage) and keeps the
  // destination open. *error gets the system's reason of a failure (errno,
  // 0 when none): the flag that could not be created, or the write that
  // failed. A busy or failed destination is not kept. source: the message
  // that is deleted once it is written (empty: none); the append is
  // recorded in the route journal first when a journal directory is set.
  OpenResult Write(const FtnAddr& destination, cMSG& message, Flavour flavour, int* error,
                   const JournalSource& source = JournalSource());

  // Creates the destination's flow file of the flavour when missing
  // (PKT::Poll), after giving the destination up.
  OpenResult Poll(const FtnAddr& destination, Flavour flavour, int* error);

  // Closes the destination when it is open (packets closed, flag gone).
  void Release(const FtnAddr& destination);
  // Closes every open destination, deletes the sources that wait for a sync
  // (DeleteWaitingSources) and closes the route journal.
  void ReleaseAll();
  // Deletes the source of the message just written: base's current message.
  // With SyncOutbound a source that is a file of its own (a *.MSG message)
  // waits for the sync of its batch, and the base still holds it
  // meanwhile; any other source is deleted after a sync of its own. False
  // when a deletion or a sync failed (logged); a source whose sync failed is
  // kept. A base that takes its deleted messages out later (a packet base,
  // when its walk leaves the packet) keeps their records in the journal
  // until then.
  bool DeleteSource(MsgBase& base);
  // Syncs the outbound and deletes the sources waiting for it. False when
  // the sync or a deletion failed (logged).
  bool DeleteWaitingSources();
  // The source of the message just written was deleted (its journal record
  // is settled).
  void SourceDeleted() { journal_.SourceDeleted(); }
  // Destinations open right now.
  int OpenCount() const { return static_cast<int>(lru_.size()); }
  // How many destinations and packets may be open at once.
  int FileBudget() const { return budget_; }

 private:
  struct Entry {
    std::string key;  // the outbound name
    std::unique_ptr<PKT> pkt;
  };
  using Lru = std::list<Entry>;  // most recently used first

  void Erase(Lru::iterator it);
  void MakeRoom();
  bool SyncToDisk();
  // The base that keeps routed messages until its walk leaves their packet
  // has taken them out: their records are settled.
  void SettleTakenOut();

  // A source waiting for the sync of its batch.
  struct WaitingSource {
    MsgBase* base;
    std::uint32_t number;
    std::string file;
  };

  platform::FileSystem& files_;  // the packets and the route journal are written through it
  Lru lru_;
  std::map<std::string, Lru::iterator> index_;
  int openFiles_ = 0;  // packets held open by the entries
  FlowList flows_;     // the flow file being changed, for every destination
  RouteJournal journal_;
  const bool syncFirst_;  // SyncOutbound
  std::vector<WaitingSource> waiting_;
  // The base whose deleted messages are still stored (DeletionsPending):
  // their records stay until it takes them out. It outlives this object.
  MsgBase* takesOutLater_ = nullptr;
  int budget_;
  Outbound* outer_;  // the object that was live before this one
};

// Closes the destinations of the live object (the exit handler).
void CloseLiveOutbound();
