// The tests of the three mask kinds and the evaluation of a DoList's masks.
#include <cstring>
#include <string>
#include <string_view>

#include "compose/attaches.h"
#include "compose/rule_settings.h"
#include "message/cmsg.h"
#include "rules/bad_message.h"
#include "rules/mask.h"
#include "rules/match_text.h"
#include "rules/rules_check_points.h"
#include "rules/scan_dir.h"
#include "run/check_point.h"
#include "run/log_stream.h"
#include "run/run_mode.h"
#include "run/settings.h"

namespace {

void TraceCompare(const Mask& mask) {
  if (Cfg.LogLevel >= 5) Log.Start(105) << "Compare message with mask '" << mask.Print() << "'\n";
}

bool Equal() {
  Log.Start(105) << "Message is equal to mask." << '\n';
  return true;
}

// A fixed header field's text: up to its first NUL or its end.
template <std::size_t N>
std::string_view FieldView(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

// MustSet needs the test true, MustClear needs it false.
bool TestPasses(FlagTest test, bool value) {
  if (test == MustSet) return value;
  if (test == MustClear) return !value;
  return true;
}

}  // namespace

bool NormalMask::NamesMatch(const cMSG& message) const {
  return MatchText(FieldView(message.fromName), FromName) &&
         MatchText(FieldView(message.toName), ToName) &&
         MatchText(FieldView(message.subject), Subject);
}

bool NormalMask::AgePasses(const cMSG& message) const {
  if (Flag('g') == FlagAny) return true;
  return TestPasses(Flag('g'), MessageIsOld(message.date, EffectiveMaxAge(Owner)));
}

namespace {

// The attribute bits a stored header can give: those of the FTS-0001 word,
// and Squish's scanned and locked.
std::uint32_t StoredHeaderBits() {
  cMSG bits;
  bits.attr = 0;
  bits.FromFtsAttr(0xFFFF);
  return bits.attr | cMSG::Scn | cMSG::Lok;
}

}  // namespace

std::uint32_t NormalMask::BitsMustBeClear() const {
  std::uint32_t bits = 0;
  for (const char* p = PrintOrder(); *p; ++p)
    if (Flag(*p) == MustClear) bits |= LetterBit(*p);
  return bits & ~static_cast<std::uint32_t>(cMSG::Empty);
}

bool NormalMask::MayMatchHeader(const cMSG& header) const {
  // The control lines and the text only add attribute bits to those of
  // the stored header (all but Empty): a bit set there stays set.
  return NamesMatch(header) && (header.attr & BitsMustBeClear()) == 0 && AgePasses(header);
}

bool NormalMask::TestsHeader() const {
  return FromName != "*" || ToName != "*" || Subject != "*" || TestsDate() ||
         (BitsMustBeClear() & StoredHeaderBits()) != 0;
}

bool NormalMask::Compare(const cMSG& message) const {
  TraceCompare(*this);
  if (!MatchAddr(ToAddr, message.toAddr)) return false;
  if (!MatchAddr(FromAddr, message.fromAddr)) return false;
  if (!NamesMatch(message)) return false;

  for (const char* p = PrintOrder(); *p; ++p) {
    const FlagTest test = flags_[static_cast<unsigned char>(*p)];
    if (test == FlagAny) continue;
    std::uint32_t bit = LetterBit(*p);
    if (bit == 0) continue;  // g, x, A below
    if (!TestPasses(test, message.Has(bit))) return false;
  }

  if (LoopTest != FlagAny) {
    const std::string* loop_str = EffectiveLoopStr(Owner);
    int count = loop_str ? message.CountLoops(loop_str->c_str()) : 0;
    if (!TestPasses(LoopTest, count == LoopCount)) return false;
  }

  if (!AgePasses(message)) return false;

  FlagTest exist_test = Flag('x');
  FlagTest size_test = Flag('A');
  if (exist_test != FlagAny || size_test != FlagAny) {
    if (!message.Has(cMSG::Att)) return false;
    FileInboundScope inbound(Owner);
    if (exist_test != FlagAny && !TestPasses(exist_test, AttachesExist(message) == 1)) {
      return false;
    }
    if (size_test != FlagAny) {
      long long size = AttachSize(message);
      if (size < 0) size = 0;
      auto limit = static_cast<long long>(EffectiveMaxAttachSize(Owner));
      if (!TestPasses(size_test, size > limit)) return false;
    }
  }
  return Equal();
}

bool KludgeMask::Compare(const cMSG& message) const {
  TraceCompare(*this);
  std::uint32_t count = 0;
  auto count_in = [&](const Kludges& lines) {
    for (const Kludge& line : lines) {
      // A deleted line is no longer part of the message.
      if (line.Deleted()) continue;
      if (MatchText(*line.name, KludgeName) &&
          MatchText(line.value ? std::optional<std::string_view>(*line.value) : std::nullopt,
                    KludgeValue)) {
        ++count;
      }
    }
  };
  count_in(message.kludges);
  count_in(message.vias);
  if (count == 0) return false;
  Log.Start(105) << "Matches " << count << " times." << '\n';
  if (!CountPasses(MatchCount, count)) return false;
  return Equal();
}

bool BodyMask::Compare(const cMSG& message) const {
  TraceCompare(*this);
  std::optional<std::string_view> body;
  if (message.body) body = *message.body;
  if (!MatchText(body, BodyText)) return false;
  if (!CountPasses(BodyLines, static_cast<std::uint32_t>(message.LineCount()))) return false;
  if (!CountPasses(BodyBytes, message.ByteCount())) return false;
  return Equal();
}

namespace {

// The head of the first group of the list whose masks all pass the test,
// null when none does. The And masks after a head belong to its group;
// once the group has failed they are skipped without being tested.
template <typename Test>
const Mask* FirstGroupPassing(const DoList& list, Test test) {
  auto it = list.Masks.begin();
  const auto end = list.Masks.end();
  while (it != end) {
    const Mask& head = *it;
    ++it;
    bool passed = test(head);
    while (it != end && it->MaskJoin == MaskJoinCode::And) {
      if (passed && !test(*it)) passed = false;
      ++it;
    }
    if (passed) return &head;
  }
  return nullptr;
}

}  // namespace

MasksResult EvalMasks(const DoList& list, const cMSG& message, const Mask** matched_head) {
  SetCheckPoint(kCpEvalMasks);
  const Mask* head =
      FirstGroupPassing(list, [&](const Mask& mask) { return mask.Compare(message); });
  if (head == nullptr) return MasksResult::NoMatch;
  if (matched_head != nullptr) *matched_head = head;
  return head->MaskJoin == MaskJoinCode::Continue ? MasksResult::MatchedContinue
                                                  : MasksResult::MatchedStop;
}

namespace {

bool MayMatchHeader(const DoList& list, const cMSG& header) {
  return FirstGroupPassing(list, [&](const Mask& mask) { return mask.MayMatchHeader(header); }) !=
         nullptr;
}

// Whether every group of the list has a mask that tests the names, the
// subject, the date or a stored attribute: only then can MayMatchHeader
// rule the list out.
bool GroupsTestHeader(const DoList& list) {
  return FirstGroupPassing(list, [](const Mask& mask) { return !mask.TestsHeader(); }) == nullptr;
}

}  // namespace

HeaderLook HeaderLookFor(const ScanDir& dir) {
  // What is shown of every message needs it whole.
  if (DryRunTracing() || Cfg.LogLevel >= 5 || Log.Wants(105)) return HeaderLook::None;
  bool date = false;
  for (const DoList& list : dir.DoLists) {
    if (!GroupsTestHeader(list)) return HeaderLook::None;
    for (const Mask& mask : list.Masks) date = date || mask.TestsDate();
  }
  return date ? HeaderLook::NamesAndDate : HeaderLook::Names;
}

bool MayBeTaken(const ScanDir& dir, const cMSG& header) {
  SetCheckPoint(kCpEvalMasks);
  for (const DoList& list : dir.DoLists)
    if (MayMatchHeader(list, header)) return true;
  return false;
}
