// Where an address stands in the loaded nodelists: whether it is listed
// (with the node's kind), and the hub, host (net) and region it lies
// behind. The answers of the sysop's "where would mail go" view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ftn/ftn_addr.h"

struct NodelistPlace {
  bool indexLoaded = false;  // nodelists are configured and loaded
  // NodeLists::Lookup: -1 not listed, EntryKind::NoCheck treated as
  // listed, otherwise the node's entry.
  std::int32_t lookup = -1;
  std::optional<FtnAddr> hub;     // the hub whose group holds the node
  std::optional<FtnAddr> host;    // zone:net/0 of a listed net
  std::optional<FtnAddr> region;  // zone:region/0 of the net's region
};

NodelistPlace PlaceInNodelist(const FtnAddr& address);

// "listed", "listed as Hub", "listed as Down" ..., "not listed",
// "treated as listed (not checked)".
std::string LookupText(std::int32_t lookup);
