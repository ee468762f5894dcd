#include "nodelist/nodelist_place.h"

#include "nodelist/index_tree.h"
#include "nodelist/node_lists.h"
#include "nodelist/node_lists_state.h"

NodelistPlace PlaceInNodelist(const FtnAddr& address) {
  NodelistPlace place;
  place.lookup = NodeLists::Lookup(address);
  const IndexTree* tree = NodeListsData.index.get();
  place.indexLoaded = tree != nullptr;
  if (tree == nullptr) return place;
  const unsigned zone_number = ComponentNumber(address.zone);
  const IndexEntry* zone = tree->Find(nullptr, zone_number);
  if (zone == nullptr || EmptyList(zone->children)) return place;
  const auto z = static_cast<std::int32_t>(zone_number);
  // The nets of a zone stand in nodelist order: a region entry begins the
  // group of nets up to the next one.
  const unsigned net_number = ComponentNumber(address.net);
  const IndexEntry* net = nullptr;
  const IndexEntry* region = nullptr;
  for (const IndexEntry* e = zone->children; e->value != kEntryEnd; ++e) {
    if (EntryKindOf(e->value) == EntryKind::Region) region = e;
    if (EntryNumber(e->value) == net_number) {
      net = e;
      break;
    }
  }
  if (net == nullptr) return place;
  place.host = FtnAddr(z, static_cast<std::int32_t>(net_number), 0, 0);
  if (region != nullptr)
    place.region = FtnAddr(z, static_cast<std::int32_t>(EntryNumber(region->value)), 0, 0);
  if (EmptyList(net->children)) return place;
  // A hub entry begins the group of nodes up to the next hub; the nodes
  // before the first hub stand under the host itself.
  const unsigned node_number = ComponentNumber(address.node);
  const IndexEntry* hub = nullptr;
  for (const IndexEntry* e = net->children; e->value != kEntryEnd; ++e) {
    if (EntryKindOf(e->value) == EntryKind::Hub) hub = e;
    if (EntryNumber(e->value) == node_number) {
      if (hub != nullptr)
        place.hub = FtnAddr(z, static_cast<std::int32_t>(net_number),
                            static_cast<std::int32_t>(EntryNumber(hub->value)), 0);
      break;
    }
  }
  return place;
}

std::string LookupText(std::int32_t lookup) {
  if (lookup == -1) return "not listed";
  switch (EntryKindOf(lookup)) {
    case EntryKind::NoCheck:
      return "treated as listed (not checked)";
    case EntryKind::Down:
      return "listed as Down";
    case EntryKind::Hold:
      return "listed as Hold";
    case EntryKind::Hub:
      return "listed as Hub";
    case EntryKind::Pvt:
      return "listed as Pvt";
    case EntryKind::Region:
      return "listed as Region";
    default:
      return "listed";
  }
}
