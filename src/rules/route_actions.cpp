// The Route and Poll actions: the outbound does the writing; the rules
// engine hands it the action's fields and its @BeforeRoute / @AfterRoute
// blocks.
#include "outbound/route.h"
#include "rules/action.h"
#include "rules/action_steps.h"
#include "rules/scan_dir.h"

int RouteAction(Action& action, MsgBase& base, cMSG& message, Outbound& outbound) {
  RouteRequest request;
  request.target = action.Addr;
  request.flavour = action.Flavour;
  request.rule = action.Owner;
  if (ScanDir* before = action.BeforeRoute) {
    request.beforeRoute = [before, &base, &outbound](cMSG& routed) {
      before->DoWithRoute(base, routed, outbound);
    };
  }
  if (ScanDir* after = action.AfterRoute) {
    request.afterRoute = [after, &base, &outbound](cMSG& routed) {
      after->DoWithRoute(base, routed, outbound);
    };
  }
  return RouteMessage(message, base, outbound, request);
}

int PollAction(Action& action, cMSG& message, Outbound& outbound) {
  return PollNode(message, outbound, action.Addr, action.Flavour);
}
