#include "outbound/route.h"

#include <cstring>
#include <ctime>
#include <string>

#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "message/control_lines.h"
#include "msgbase/msg_base.h"
#include "outbound/busy_flag.h"
#include "outbound/flavour.h"
#include "outbound/outbound.h"
#include "outbound/outbound_name.h"
#include "outbound/pkt.h"
#include "outbound/traffic_log.h"
#include "outbound/traffic_stats.h"
#include "platform/file_system.h"
#include "run/check_point.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/run_counts.h"
#include "run/run_mode.h"
#include "run/settings.h"

namespace {

inline constexpr int kCpRoute = 910;
inline constexpr int kCpRouteWritten = 911;
inline constexpr int kCpPoll = 912;

// Clears routedVia when the action ends, whatever way it leaves.
class RoutedViaReset {
 public:
  explicit RoutedViaReset(cMSG& message) : message_(message) {}
  ~RoutedViaReset() { message_.SetRoutedVia(""); }

 private:
  cMSG& message_;
};

bool KillAfterRoute(const cMSG& message) {
  switch (Cfg.KillRoutedMessage) {
    case 0:
      return false;
    case 2:
      return message.Has(cMSG::KS);
    default:
      return true;
  }
}

// ": reason" after an error line, when the system gave one.
std::string Reason(int error) {
  return error != 0 ? std::string(": ") + std::strerror(error) : std::string();
}

// The flag of a destination could not be made (no space, no permission, a
// read-only disk): an error naming the directory, unlike a busy destination.
void LogFlagError(const FtnAddr& destination, int error) {
  std::string dir;
  DirPart(OutboundBaseName(destination), &dir);
  Log.Start(100) << "Unable to create busy flag for " << destination.Text() << " in '" << dir << "'"
                 << Reason(error) << '\n';
}

// Another program holds the destination: routine, so a quiet run keeps it
// off the screen; the flag and its age tell a stuck mailer from a busy one.
void LogBusy(const FtnAddr& destination, const std::string& text) {
  ++Counts.busy;
  const std::string flag = BusyFlagDescription(OutboundBaseName(destination), std::time(nullptr));
  Log.StartRoutine(101) << text << " is Busy now." << (flag.empty() ? "" : " (" + flag + ")")
                        << '\n';
}

// A zone still missing when a message is routed or polled (FTS-0001
// netmail without INTL or MSGID, no "UseOwnZone") is the own zone towards
// the address, as "UseOwnZone" fills it: no mailer sends from a zone-0
// outbound name, nor can a reply reach a "?:" MSGID.
void FillMissingZone(FtnAddr& address) {
  if (ComponentNumber(address.zone) == 0) FillOwnZone(address);
}

}  // namespace

FtnAddr RouteDestination(const cMSG& message, const FtnAddr& target) {
  FtnAddr destination = target;
  if (HasMark(target.zone, MarkTo)) {
    destination = message.toAddr;
    if (!HasMark(target.point, MarkTo)) destination.point = 0;
  }
  FillMissingZone(destination);
  return destination;
}

int RouteMessage(cMSG& message, MsgBase& base, Outbound& outbound, const RouteRequest& request) {
  SetCheckPoint(kCpRoute);
  // A routed message that was kept carries Sent: its copy is in the
  // outbound already, and routing it again on every run would duplicate it.
  // A second route of this run (another action) still sends it.
  if (message.Has(cMSG::Snt) && !message.sentByRoute) {
    ++Counts.skipped;
    Log.Start(101) << "Message " << base.MsgName() << " has the Sent attribute, not routed.\n";
    return 1;
  }
  FileInboundScope inbound(request.rule);
  RoutedViaReset reset(message);

  FillMissingZone(message.fromAddr);
  FillMissingZone(message.toAddr);
  NormalizeKludges(message);
  const FtnAddr destination = RouteDestination(message, request.target);
  const std::string via = destination.Text();
  if (Log.Wants(102)) {
    const std::string from = message.fromAddr.Text();
    const std::string to = message.toAddr.Text();
    Log.Start(102) << "Route message from " << from << " to " << to << " via " << via << '\n';
  }
  if (request.beforeRoute) {
    outbound.Release(destination);
    Log.Start(102) << " Execute 'BeforeRoute' ScanDir.\n";
    // Only the route's own blocks see the address it goes via.
    message.SetRoutedVia(via);
    request.beforeRoute(message);
    message.SetRoutedVia("");
  }

  AddVia(message);
  int error = 0;
  OpenResult written = OpenDone;
  if (!WouldChange([&] {
        const char* ext = PacketExtension(request.flavour);
        return "route to " + message.toAddr.Text() + " via " + via + " as " + ext + " into " +
               OutboundBaseName(destination) + ext;
      })) {
    // A message deleted once routed is recorded before its append, so that a
    // stop in between neither loses it nor sends it twice.
    const JournalSource source = KillAfterRoute(message) ? JournalSourceOf(base) : JournalSource();
    written = outbound.Write(destination, message, request.flavour, &error, source);
  }

  switch (written) {
    case OpenBusy:
      LogBusy(destination, via);
      return 1;
    case OpenNullPacket:
      // The empty packet holds the link until the sysop acts: an error.
      ++Counts.skipped;
      ++Counts.errors;
      Log.Start(101) << "?UT file for address " << via << " is null size. Message "
                     << base.MsgName() << " skipped.\n";
      Log.Start(101) << "   Remove the empty packet '"
                     << OutboundBaseName(destination) + PacketExtension(request.flavour)
                     << "' or set AddToNullPkt to write into it.\n";
      return 1;
    case OpenError:
      Log.Start(100) << "Error routing message " << base.MsgName() << " to " << via << Reason(error)
                     << '\n';
      return 0;
    case OpenFlagError:
      LogFlagError(destination, error);
      return 0;
    case OpenFlowError:
      Log.Start(100) << "Error routing files attached to message " << base.MsgName() << " to "
                     << via << Reason(error) << '\n';
      return 0;
    case OpenShortPacket:
      ++Counts.skipped;
      Log.Start(100) << "?LO file for address " << via << " is invalid. Message " << base.MsgName()
                     << " skipped.\n";
      return 1;
    default:
      break;
  }

  SetCheckPoint(kCpRouteWritten);
  ++Counts.routed;
  TrafficLogEntry(message, destination);
  RecordTraffic(message, destination, request.flavour);
  if (KillAfterRoute(message)) {
    // With SyncOutbound it may wait for the outbound to reach the disk.
    if (!outbound.DeleteSource(base)) return 0;
    ++Counts.deleted;
  } else {
    message.attr |= cMSG::Snt;
    message.sentByRoute = true;
    if (base.RewriteMsg(message) != 1) {
      Log.Start(100) << "Error rewriting message " << base.MsgName() << '\n';
      return 0;
    }
  }
  if (request.afterRoute) {
    outbound.Release(destination);
    Log.Start(102) << " Execute 'AfterRoute' ScanDir.\n";
    message.SetRoutedVia(via);
    request.afterRoute(message);
    message.SetRoutedVia("");
  }
  return 1;
}

int PollNode(const cMSG& message, Outbound& outbound, const FtnAddr& target, Flavour flavour) {
  SetCheckPoint(kCpPoll);
  const FtnAddr destination = RouteDestination(message, target);
  const std::string text = destination.Text();
  Log.Start(102) << "Poll " << text << '\n';
  if (WouldChange(std::string("poll ") + text + " with " + FlowExtension(flavour))) return 1;
  int error = 0;
  const OpenResult polled = outbound.Poll(destination, flavour, &error);
  if (polled == OpenBusy) {
    LogBusy(destination, text);
    return 1;
  }
  if (polled == OpenFlagError) {
    LogFlagError(destination, error);
    return 0;
  }
  if (polled == OpenError) {
    Log.Start(100) << "Error generating poll to " << text << '\n';
    return 0;
  }
  return 1;
}
