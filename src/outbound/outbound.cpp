#include "outbound/outbound.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "message/cmsg.h"
#include "msgbase/msg_base.h"
#include "outbound/outbound_name.h"
#include "outbound/outbound_settings.h"
#include "outbound/pkt.h"
#include "run/log_stream.h"
#include "run/run_mode.h"
#include "run/run_state.h"
#include "run/settings.h"

namespace {

Outbound* g_live = nullptr;

// Open packets allowed at once: half of what the process may open, so the
// message bases, logs and flow files keep room, within sane bounds.
int BudgetFromLimit() {
  rlimit limit{};
  long long soft = 1024;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    soft = static_cast<long long>(limit.rlim_cur);
  return static_cast<int>(std::clamp<long long>((soft - 64) / 2, 8, 1024));
}

OpenResult Reason(const PKT& packet, OpenResult result, int* error) {
  *error = result == OpenFlagError ? packet.LockError() : packet.Error();
  return result;
}

}  // namespace

Outbound::Outbound(platform::FileSystem& files)
    : files_(files),
      flows_(files),
      journal_(files),
      syncFirst_(Cfg.SyncOutbound && !ReadOnlyRun()),
      budget_(BudgetFromLimit()),
      outer_(g_live) {
  g_live = this;
  journal_.KeepRecords(syncFirst_);
}

Outbound::~Outbound() {
  ReleaseAll();
  if (g_live == this) g_live = outer_;
}

void Outbound::Erase(Lru::iterator it) {
  openFiles_ -= it->pkt->OpenFiles();
  index_.erase(it->key);
  lru_.erase(it);  // the PKT's destructor closes it
}

// Closes the least recently used destinations, never the first one (about
// to be written), until a destination and a packet more fit.
void Outbound::MakeRoom() {
  while (lru_.size() > 1 && (static_cast<int>(lru_.size()) > budget_ || openFiles_ >= budget_)) {
    Erase(std::prev(lru_.end()));
  }
}

OpenResult Outbound::Write(const FtnAddr& destination, cMSG& message, Flavour flavour,
                           int* error, const JournalSource& source) {
  *error = 0;
  SettleTakenOut();
  std::string key = OutboundBaseName(destination);
  auto found = index_.find(key);
  if (found != index_.end()) {
    lru_.splice(lru_.begin(), lru_, found->second);
  } else {
    auto pkt = std::make_unique<PKT>(files_);
    pkt->SetDestination(destination);
    pkt->KeepOpen(true);
    pkt->SetFlowList(flows_);
    lru_.push_front(Entry{key, std::move(pkt)});
    index_.emplace(std::move(key), lru_.begin());
  }
  MakeRoom();
  PKT& packet = *lru_.front().pkt;
#ifdef VELKOR_BENCH_WITHOUT_ROUTE_JOURNAL
  // A benchmark build that measures what the journal costs.
  const bool journaled = false;
#else
  const bool journaled = !source.Empty() && !RouteJournalDirectory().empty();
#endif
  const bool attached = message.Has(cMSG::Att);
  if (journaled) journal_.SetSource(source, attached);
  packet.SetRecorder(journaled ? &journal_ : nullptr);
  const int files_before = packet.OpenFiles();
  OpenResult written = packet.WriteMessage(message, flavour);
  openFiles_ += packet.OpenFiles() - files_before;
  // The attached files are in the flow file: the record says so.
  if (written == OpenDone && journaled && attached && !journal_.FlowDone()) {
    *error = errno;
    written = OpenError;
  }
  if (written != OpenDone) {
    Reason(packet, written, error);
    // Busy or failed: nothing is kept for this destination.
    Erase(lru_.begin());
  }
  return written;
}

OpenResult Outbound::Poll(const FtnAddr& destination, Flavour flavour, int* error) {
  // Its flag is ours, not another program's: the destination goes first.
  Release(destination);
  PKT packet(files_);
  packet.SetDestination(destination);
  packet.SetFlowList(flows_);
  const OpenResult polled = packet.Poll(flavour);
  Reason(packet, polled, error);
  packet.Close();
  return polled;
}

void Outbound::Release(const FtnAddr& destination) {
  if (index_.empty()) return;
  auto found = index_.find(OutboundBaseName(destination));
  if (found != index_.end()) Erase(found->second);
}

void Outbound::ReleaseAll() {
  index_.clear();
  lru_.clear();
  openFiles_ = 0;
  flows_.Drop();
  DeleteWaitingSources();
  SettleTakenOut();
  // Routed messages still stored in their base keep their records (a Call
  // in the middle of a packet); the journal goes once they are taken out.
  if (takesOutLater_ == nullptr) journal_.Close();
}

void Outbound::SettleTakenOut() {
  if (takesOutLater_ == nullptr || takesOutLater_->DeletionsPending()) return;
  takesOutLater_ = nullptr;
  journal_.SourceDeleted();
  journal_.KeepRecords(syncFirst_);
}

// Every directory the outbound writes into: the packets and flow files, the
// separate packets of attaches, the route journal.
bool Outbound::SyncToDisk() {
  std::vector<std::string> dirs{OutboundDirectory()};
  if (HasAPktDir()) dirs.push_back(APktDirectory());
  if (!RouteJournalDirectory().empty()) dirs.push_back(RouteJournalDirectory());
  if (files_.SyncFileSystems(dirs)) return true;
  Log.Start(100) << "Unable to sync the outbound to the disk: " << std::strerror(errno)
                 << ". Routed messages are kept in their base." << '\n';
  return false;
}

bool Outbound::DeleteSource(MsgBase& base) {
  if (syncFirst_ && !base.MessageFile().empty()) {
    waiting_.push_back(WaitingSource{&base, base.MsgNumber(), base.MessageFile()});
    return static_cast<int>(waiting_.size()) < kSyncBatch || DeleteWaitingSources();
  }
  // Not a file of its own: the batch so far, with this message, goes now.
  if (syncFirst_ && !(waiting_.empty() ? SyncToDisk() : DeleteWaitingSources())) return false;
  if (base.DeleteMsg() != 1) {
    Log.Start(100) << "Error deleting message " << base.MsgName() << '\n';
    return false;
  }
  if (base.DeletionsPending()) {
    // Still stored: its record stays, and the records of the messages
    // after it follow it, until the base has taken them out.
    takesOutLater_ = &base;
    journal_.KeepRecords(true);
    return true;
  }
  journal_.SourceDeleted();
  return true;
}

bool Outbound::DeleteWaitingSources() {
  if (waiting_.empty()) return true;
  const std::vector<WaitingSource> batch = std::move(waiting_);
  waiting_.clear();
  if (!SyncToDisk()) return false;
  bool all = true;
  // From the last to the first: a deletion never moves the number of a
  // message before it.
  for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
    if (it->base->DeleteMsgNumber(it->number) != 1) {
      Log.Start(100) << "Error deleting message " << it->file << '\n';
      all = false;
    }
  }
  if (all) journal_.SourceDeleted();
  Log.Start(105) << "Outbound synced to the disk; " << batch.size()
                 << " routed messages deleted." << '\n';
  return all;
}

void CloseLiveOutbound() {
  if (g_live != nullptr) g_live->ReleaseAll();
}

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Outbound, CloseLiveOutbound);
}  // namespace
