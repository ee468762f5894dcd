/*
 * Answers the route question without changing any base or the outbound. A netmail is built from
 * the question, then every rule block with a base runs on its own copy in dry-run mode, and the
 * nodelist's view of the destination is printed last. QuestionBase stands in for each block's
 * base, so each write an action asks of it only reaches WouldChange. The run mode is set to DryRun
 * before the loop and back to View after it.
 */
#include "app/route_view.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "nodelist/node_lists.h"
#include "nodelist/nodelist_place.h"
#include "outbound/outbound.h"
#include "rules/scan_dir.h"
#include "rules/times.h"
#include "run/log_stream.h"
#include "run/run_mode.h"
#include "run/settings.h"
#include "run/text_escape.h"

namespace {

// The base of the message built for the question: it holds that one
// message, and every change to it is only traced.
class QuestionBase final : public MsgBase {
 public:
  explicit QuestionBase(std::string name) : name_(std::move(name)) {}

  // Rewind reports a message at once and Next reports the end, so a walk over this base visits
  // exactly the one message of the question.
  WalkResult Rewind() override { return WalkResult::AtMessage; }
  int Set(const std::string&, SetPurpose) override { return 1; }
  WalkResult Next() override { return WalkResult::AtEnd; }
  void FreezeWalk() override {}
  // Reading returns Damaged here, and ReadRawMsg returns a null pointer; the question's message
  // reaches the actions as the cMSG passed beside this base.
  ReadResult ReadMsg(cMSG&) override { return ReadResult::Damaged; }
  int RewriteMsg(cMSG&) override {
    WouldChange("rewrite the message in " + name_);
    return 1;
  }
  int DeleteMsg() override {
    WouldChange("delete the message from " + name_);
    // After this, HasCurrent reports false for this base.
    gone_ = true;
    return 1;
  }
  bool HasCurrent() override { return !gone_; }
  int WriteNewMsg(cMSG&) override {
    WouldChange("write a new message to " + name_);
    return 1;
  }
  std::uint32_t LastWrittenNumber() override { return 0; }
  int DeleteMsgNumber(std::uint32_t number) override {
    WouldChange("delete message " + std::to_string(number) + " of " + name_);
    return 1;
  }
  void Reset() override {}
  std::unique_ptr<RawMsg> ReadRawMsg() override { return nullptr; }
  int WriteRawMsg(const RawMsg&) override {
    WouldChange("copy the message's bytes to " + name_);
    return 1;
  }
  std::string MsgName() override { return "the message in " + name_; }
  std::string BaseName() override { return name_; }
  int Renumber() override { return 1; }
  int CheckWritable() override { return 1; }
  int CheckScannable() override { return 1; }
  int Open() override { return 1; }
  void Close() override {}

 private:
  std::string name_;
  bool gone_ = false;
};

// An unreadable address or a mask fails with *error set. A zone of zero is completed by
// FillOwnZone.
bool ReadAddress(const std::string& text, FtnAddr* address, std::string* error) {
  *address = FtnAddr::FromText(text);
  if (!address->IsValid() || address->IsMask()) {
    *error = "Invalid address '" + text + "'.";
    return false;
  }
  if (ComponentNumber(address->zone) == 0) FillOwnZone(*address);
  return true;
}

// Prints the lookup result, the CheckPoints mode for a point address, and the hub, host and region
// from PlaceInNodelist, each "none" when absent. With no nodelist configured, it prints only that
// and returns.
void PrintNodelistAnswers(const FtnAddr& address) {
  std::printf("\nNodelist answers for %s:\n", address.Text().c_str());
  if (NodeLists::Count() == 0) {
    std::printf("  no nodelist configured\n");
    return;
  }
  const NodelistPlace place = PlaceInNodelist(address);
  std::printf("  %s\n", LookupText(place.lookup).c_str());
  if (ComponentNumber(address.point) != 0) {
    static const char* const kModes[] = {"Never: points are not looked up",
                                         "Hard: the point must be in a pointlist",
                                         ("Soft: the point must be listed when its node has a "
                                          "pointlist")};
    // A CheckPointsMode outside 0 to 2 is printed with the text of mode 0.
    const int mode = NodelistCfg.CheckPointsMode;
    std::printf("  CheckPoints %s\n", kModes[mode >= 0 && mode <= 2 ? mode : 0]);
  }
  std::printf("  hub:    %s\n", place.hub ? place.hub->Text().c_str() : "none");
  std::printf("  host:   %s\n", place.host ? place.host->Text().c_str() : "none");
  std::printf("  region: %s\n", place.region ? place.region->Text().c_str() : "none");
  std::printf("  nodelists: %s\n", ScreenText(NodeLists::NameList()).c_str());
}

}  // namespace

// Clears the message first, so nothing from an earlier use survives. The from-address defaults to
// MainAddress. The from-name is the question's, else the configured sysop name, else "Sysop". The
// date is the current time, and the message is always private.
bool BuildQuestionMessage(const RouteQuestion& q, cMSG* message, std::string* error) {
  message->Clear();
  if (!ReadAddress(q.to, &message->toAddr, error)) return false;
  if (q.from) {
    if (!ReadAddress(*q.from, &message->fromAddr, error)) return false;
  } else {
    message->fromAddr = MainAddress;
  }
  message->SetFromName(q.fromName ? *q.fromName : Cfg.SysopName.value_or("Sysop"));
  message->SetToName(q.toName.value_or("Sysop"));
  message->SetSubject(q.subject.value_or(""));
  message->date = std::time(nullptr);
  message->attr |= cMSG::Pvt;
  // Written here, as an editor on this node would.
  if (IsOwnAddress(message->fromAddr)) message->attr |= cMSG::Loc;
  return true;
}

// Returns 255 when the question cannot be built and 0 otherwise, even when an action in a block
// failed.
int ShowRoute(const RouteQuestion& question) {
  cMSG built;
  std::string error;
  if (!BuildQuestionMessage(question, &built, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 255;
  }
  std::printf("Netmail from \"%s\" %s to \"%s\" %s subject \"%s\"\n",
              ScreenText(built.FromName()).c_str(), built.fromAddr.Text().c_str(),
              ScreenText(built.ToName()).c_str(), built.toAddr.Text().c_str(),
              ScreenText(built.Subject()).c_str());
  std::fflush(stdout);
  // The rules run as in a dry run: every change stops at its gate.
  SetRunMode(RunMode::DryRun);
  int block = 0;
  for (ScanDir& dir : ScanDirList) {
    // Counted before the skip, so the block numbers follow the positions in ScanDirList even where
    // a block has no base.
    ++block;
    if (!dir.Base) continue;  // the hook blocks run inside a Route
    const std::string name = dir.Base->BaseName();
    std::printf("\nBlock %d: ScanDir '%s'\n", block, ScreenText(name).c_str());
    // The flag file and the schedule only add a note; the block runs anyway, so the trace shows
    // what it would do.
    if (!FlagAllows(dir)) std::printf("  (its flag file keeps a scan from running now)\n");
    if (!IsScheduled(dir.Times)) std::printf("  (its schedule is not due now)\n");
    std::fflush(stdout);
    // Each block starts from a fresh copy of the built message and its own QuestionBase, so a
    // change or deletion in one block never carries into the next.
    cMSG message = built;
    QuestionBase base(name);
    // Nothing reaches it: every write stops at its gate before.
    Outbound outbound;
    // A failed action is reported, and the loop goes on to the next block.
    if (ApplyDoLists(dir, base, message, outbound) != 1) std::printf("  an action failed\n");
    std::fflush(stdout);
  }
  SetRunMode(RunMode::View);
  PrintNodelistAnswers(built.toAddr);
  std::fflush(stdout);
  return 0;
}
