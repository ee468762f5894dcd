// The state behind the static NodeLists interface, shared by its source
// files only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nodelist/index_tree.h"
#include "nodelist/node_lists.h"

struct NodeListsState {
  std::vector<NodelistInfo> nodelists;
  std::string indexName = "velkor.ndl";
  bool indexNamed = false;  // "IndexFile:" gave the name
  std::unique_ptr<IndexTree> index;
  // Default zone of the "Nodelist:" statement being processed.
  std::int32_t pendingZone = 0;
};

extern NodeListsState NodeListsData;

// The age check of one record against "MaxNodelistAge:"; turns existence
// checking off when the nodelist is too old. verbose adds the current time
// and the record's time to the debug lines.
void CheckNodelistAge(const NodelistInfo& info, bool verbose);
