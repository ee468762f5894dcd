// The bodies of the Route and Poll actions. The rules engine keeps the
// action frame (ExecuteAction, the Action fields, ScanDir::DoWithRoute) and
// calls these with what they need; they return the action result: 1 go on,
// 0 stop the run after the current base.
#pragma once

#include <functional>

#include "compose/rule_settings.h"
#include "ftn/ftn_addr.h"
#include "outbound/flavour.h"

class cMSG;
class MsgBase;
class Outbound;

// The destination of a Route or Poll target: a target whose zone carries
// MarkTo stands for the message's to address, with the point set to 0
// unless the target's point carries MarkTo too ("%" is the addressee
// itself, "%.0" its node); any other target is the destination itself. A
// zone that is still 0 becomes the own zone towards the destination.
FtnAddr RouteDestination(const cMSG& message, const FtnAddr& target);

// Runs one rule block (@BeforeRoute or @AfterRoute) on the message through
// the base it was read from; the caller binds ScanDir::DoWithRoute. Its
// result is not used.
using RouteBlock = std::function<void(cMSG& message)>;

struct RouteRequest {
  FtnAddr target;                      // the action's address
  Flavour flavour = FlavourNormal;     // the action's flavour
  const RuleSettings* rule = nullptr;  // the owning ScanDir's settings (FileInbound)
  RouteBlock beforeRoute;              // empty when no @BeforeRoute block is set
  RouteBlock afterRoute;               // empty when no @AfterRoute block is set
};

// Route: normalises the control lines, computes the destination, runs the
// @BeforeRoute block, adds our Via line and writes the message into the
// destination's packet through the scan's outbound. After a complete write: the
// traffic log entry, "KillRoutedMessage:" (the message is deleted from
// base only then; a message that is kept is rewritten with Sent), and the
// @AfterRoute block. A message that has Sent is not routed (a notice, 1).
// Busy, empty or short packets
// are logged and give 1 (the message stays for a later run); write errors
// give 0. The destination is given up before a hook block runs.
int RouteMessage(cMSG& message, MsgBase& base, Outbound& outbound, const RouteRequest& request);

// Poll: creates the destination's flow file of the flavour when missing.
// 1 when done or busy (logged), 0 on error (logged).
int PollNode(const cMSG& message, Outbound& outbound, const FtnAddr& target, Flavour flavour);
