#include "outbound/outbound.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

#include "message/cmsg.h"
#include "outbound/outbound_name.h"
#include "outbound/outbound_settings.h"
#include "outbound/pkt.h"
#include "run/run_state.h"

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
    : files_(files), flows_(files), journal_(files), budget_(BudgetFromLimit()), outer_(g_live) {
  g_live = this;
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
                           int* error, const std::string& source) {
  *error = 0;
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
  const bool journaled = !source.empty() && !RouteJournalDirectory().empty();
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
  journal_.Close();
}

void CloseLiveOutbound() {
  if (g_live != nullptr) g_live->ReleaseAll();
}

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Outbound, CloseLiveOutbound);
}  // namespace
