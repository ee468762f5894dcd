#include "rules/read_only_base.h"

#include <set>
#include <string>
#include <utility>

#include "msgbase/special_bases.h"
#include "rules/action.h"
#include "rules/scan_dir.h"
#include "run/run_mode.h"
#include "run/run_state.h"

namespace {

// The messages this dry run would have deleted, by base and message name.
// A later block that walks the same base passes them by, as the real run's
// would find them gone.
std::set<std::string> taken_out;

class ReadOnlyBase final : public MsgBase {
 public:
  explicit ReadOnlyBase(std::unique_ptr<MsgBase> base) : base_(std::move(base)) {}

  WalkResult Rewind() override {
    current_gone_ = false;
    return PassTakenOut(base_->Rewind());
  }
  int Set(const std::string& name, SetPurpose purpose) override {
    return base_->Set(name, purpose);
  }
  WalkResult Next() override {
    current_gone_ = false;
    return PassTakenOut(base_->Next());
  }
  void FreezeWalk() override { base_->FreezeWalk(); }
  ReadResult ReadMsg(cMSG& msg) override { return base_->ReadMsg(msg); }
  bool ReadHeader(cMSG& msg, bool with_date) override { return base_->ReadHeader(msg, with_date); }
  int RewriteMsg(cMSG& /*msg*/) override {
    WouldChange("rewrite " + base_->MsgName());
    return 1;
  }
  int DeleteMsg() override {
    WouldChange("delete " + base_->MsgName());
    current_gone_ = true;
    taken_out.insert(Key());
    return 1;
  }
  // A message taken out stays out for the rest of the walk, as in a real run.
  bool HasCurrent() override { return !current_gone_ && base_->HasCurrent(); }
  int WriteNewMsg(cMSG& /*msg*/) override {
    WouldChange("write a new message to " + base_->BaseName());
    return 1;
  }
  // Nothing is ever written, so there is nothing to take back.
  std::uint32_t LastWrittenNumber() override { return 0; }
  int DeleteMsgNumber(std::uint32_t number) override {
    WouldChange("delete message " + std::to_string(number) + " of " + base_->BaseName());
    return 1;
  }
  void Reset() override {
    current_gone_ = false;
    base_->Reset();
  }
  std::unique_ptr<RawMsg> ReadRawMsg() override { return base_->ReadRawMsg(); }
  int WriteRawMsg(const RawMsg& /*raw*/) override {
    WouldChange("copy the message's bytes to " + base_->BaseName());
    return 1;
  }
  std::string MsgName() override { return base_->MsgName(); }
  std::string MessageFile() override { return base_->MessageFile(); }
  std::string MessageKey() override { return base_->MessageKey(); }
  std::uint32_t MsgNumber() override { return base_->MsgNumber(); }
  std::string BaseName() override { return base_->BaseName(); }
  int Renumber() override {
    WouldChange("renumber " + base_->BaseName());
    return 1;
  }
  int CheckWritable() override { return base_->CheckWritable(); }
  int CheckScannable() override { return base_->CheckScannable(); }
  int Open() override { return base_->Open(); }
  void Close() override { base_->Close(); }
  std::string LastProblem() override { return base_->LastProblem(); }

 private:
  std::string Key() { return base_->BaseName() + '\n' + base_->MsgName(); }
  // Steps over the messages an earlier block would have deleted; `at` is
  // the walk's answer for the current message.
  WalkResult PassTakenOut(WalkResult at) {
    while (at == WalkResult::AtMessage && !taken_out.empty() && taken_out.count(Key()) != 0)
      at = base_->Next();
    return at;
  }

  std::unique_ptr<MsgBase> base_;
  bool current_gone_ = false;
};

void Wrap(std::unique_ptr<MsgBase>& base) {
  if (base) base = MakeReadOnlyBase(std::move(base));
}

[[maybe_unused]] const bool kRunState =
    RegisterRunState(RunLayer::Rules, [] { taken_out.clear(); });

}  // namespace

std::unique_ptr<MsgBase> MakeReadOnlyBase(std::unique_ptr<MsgBase> base) {
  return std::make_unique<ReadOnlyBase>(std::move(base));
}

void UseReadOnlyBases() {
  for (ScanDir& dir : ScanDirList) {
    Wrap(dir.Base);
    for (DoList& list : dir.DoLists) {
      for (Action& action : list.Actions) Wrap(action.Target);
    }
  }
  Wrap(TempMailBase);
  Wrap(BadBase);
}
