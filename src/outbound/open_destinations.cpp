#include "outbound/open_destinations.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <list>
#include <map>
#include <memory>

#include "outbound/pkt.h"
#include "run/run_state.h"

namespace {

using Key = std::array<std::int32_t, 4>;

Key KeyOf(const FtnAddr& a) {
  return {a.zone, a.net, a.node, a.point};
}

struct Entry {
  Key key;
  std::unique_ptr<PKT> pkt;
};

int g_scopes = 0;
std::list<Entry> g_lru;  // most recently used first
std::map<Key, std::list<Entry>::iterator> g_index;

// Open packets allowed at once: half of what the process may open, so the
// message bases, logs and flow files keep room, within sane bounds.
int FileBudget() {
  static const int budget = [] {
    rlimit limit{};
    long long soft = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      soft = static_cast<long long>(limit.rlim_cur);
    return static_cast<int>(std::clamp<long long>((soft - 64) / 2, 8, 1024));
  }();
  return budget;
}

int g_open_files = 0;  // packets held open by the entries

void Erase(std::list<Entry>::iterator it) {
  g_open_files -= it->pkt->OpenFiles();
  g_index.erase(it->key);
  g_lru.erase(it);  // the PKT's destructor closes it
}

// Closes the least recently used destinations, never the first one (about
// to be written), until a destination and a packet more fit.
void MakeRoom() {
  const int budget = FileBudget();
  while (g_lru.size() > 1 && (static_cast<int>(g_lru.size()) > budget || g_open_files >= budget)) {
    Erase(std::prev(g_lru.end()));
  }
}

}  // namespace

DestinationScope::DestinationScope() {
  ++g_scopes;
}

DestinationScope::~DestinationScope() {
  if (--g_scopes == 0) CloseAllDestinations();
}

OpenResult WriteToDestination(const FtnAddr& destination, cMSG& message, Flavour flavour,
                              int* error) {
  *error = 0;
  if (g_scopes == 0) {
    PKT packet;
    packet.SetDestination(destination);
    const OpenResult written = packet.WriteMessage(message, flavour);
    *error = written == OpenFlagError ? packet.LockError() : packet.Error();
    return written;
  }

  const Key key = KeyOf(destination);
  auto found = g_index.find(key);
  if (found != g_index.end()) {
    g_lru.splice(g_lru.begin(), g_lru, found->second);
  } else {
    auto pkt = std::make_unique<PKT>();
    pkt->SetDestination(destination);
    pkt->KeepOpen(true);
    g_lru.push_front(Entry{key, std::move(pkt)});
    g_index[key] = g_lru.begin();
  }
  MakeRoom();
  PKT& packet = *g_lru.front().pkt;
  const int files_before = packet.OpenFiles();
  const OpenResult written = packet.WriteMessage(message, flavour);
  g_open_files += packet.OpenFiles() - files_before;
  if (written != OpenDone) {
    *error = written == OpenFlagError ? packet.LockError() : packet.Error();
    // Busy or failed: nothing is kept for this destination.
    Erase(g_lru.begin());
  }
  return written;
}

void CloseDestination(const FtnAddr& destination) {
  if (g_index.empty()) return;
  auto found = g_index.find(KeyOf(destination));
  if (found != g_index.end()) Erase(found->second);
}

void CloseAllDestinations() {
  g_index.clear();
  g_lru.clear();
  g_open_files = 0;
}

int OpenDestinationCount() {
  return static_cast<int>(g_lru.size());
}

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Outbound, [] {
  CloseAllDestinations();
  g_scopes = 0;
});
}  // namespace
