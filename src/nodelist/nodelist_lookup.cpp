// The questions asked of the loaded index: is an address listed, and does
// it lie behind a node, a hub, a host or a region.
#include "nodelist/index_tree.h"
#include "nodelist/node_lists.h"
#include "nodelist/node_lists_state.h"
#include "run/check_point.h"
#include "run/settings.h"

namespace {

// The entry of the address's net, or null when its zone or net is missing.
const IndexEntry* FindNet(const IndexTree* tree, const FtnAddr& addr) {
  if (tree == nullptr) return nullptr;
  const IndexEntry* zone = tree->Find(nullptr, ComponentNumber(addr.zone));
  if (zone == nullptr) return nullptr;
  return tree->Find(zone, ComponentNumber(addr.net));
}

}  // namespace

std::int32_t NodeLists::Lookup(const FtnAddr& addr) {
  if (!NodelistCfg.CheckExistence) return EntryKind::NoCheck;
  const IndexTree* tree = NodeListsData.index.get();
  const IndexEntry* net = FindNet(tree, addr);
  if (net == nullptr) return Cfg.SoftCheckInNodelists ? EntryKind::NoCheck : -1;
  if (ComponentNumber(addr.node) == 0) return EntryKind::NoCheck;
  const IndexEntry* node = tree->Find(net, ComponentNumber(addr.node));
  if (node == nullptr) return -1;
  if (ComponentNumber(addr.point) == 0) return node->value;
  switch (NodelistCfg.CheckPointsMode) {
    case 2:
      if (EmptyList(node->children)) return node->value;
      [[fallthrough]];
    case 1:
      return tree->Find(node, ComponentNumber(addr.point)) ? node->value : -1;
    default:
      return node->value;
  }
}

bool NodeLists::RoutedVia(const FtnAddr& addr, const FtnAddr& via) {
  SetCheckPoint(kCpNodelistRoutedVia);
  bool listed = Lookup(addr) != -1;
  unsigned zone = ComponentNumber(addr.zone), net = ComponentNumber(addr.net);
  unsigned node = ComponentNumber(addr.node);
  if (zone == ComponentNumber(via.zone) && net == ComponentNumber(via.net) &&
      node == ComponentNumber(via.node))
    return ComponentNumber(addr.point) == 0 || listed;
  if (!listed || zone != ComponentNumber(via.zone)) return false;

  const IndexTree* tree = NodeListsData.index.get();
  if (tree == nullptr) return false;
  const IndexEntry* via_zone = tree->Find(nullptr, zone);
  if (via_zone == nullptr || EmptyList(via_zone->children)) return false;
  const IndexEntry* via_net = tree->Find(via_zone, ComponentNumber(via.net));
  if (via_net == nullptr) return false;

  if (EntryKindOf(via_net->value) == EntryKind::Region && ComponentNumber(via.node) == 0) {
    // The region's group: its own net and the nets after it up to the next
    // region.
    for (const IndexEntry* e = via_net; e->value != kEntryEnd; ++e) {
      if (e != via_net && EntryKindOf(e->value) == EntryKind::Region) break;
      if (EntryNumber(e->value) != net) continue;
      if (EmptyList(e->children)) return false;
      return node == 0 || tree->Find(e, node) != nullptr;
    }
    return false;
  }

  if (net != ComponentNumber(via.net) || EmptyList(via_net->children)) return false;
  const IndexEntry* scan = via_net->children;
  if (ComponentNumber(via.node) != 0) {
    const IndexEntry* hub = tree->Find(via_net, ComponentNumber(via.node));
    if (hub == nullptr || EntryKindOf(hub->value) != EntryKind::Hub) return false;
    scan = hub + 1;
  }
  // A hub's group, or the host's own nodes before the first hub.
  for (const IndexEntry* e = scan; e->value != kEntryEnd; ++e) {
    if (EntryKindOf(e->value) == EntryKind::Hub) return false;
    if (EntryNumber(e->value) == node) return listed;
  }
  return false;
}
