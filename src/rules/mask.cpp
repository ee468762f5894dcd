/*
 * Supplies the rules engine's masks: attribute letters and their bits, the printed forms of Mask,
 * KludgeMask and BodyMask lines, count limits, factory functions, and the error texts the
 * configuration checks return. A NormalMask keeps one FlagTest per letter in flags_, indexed by
 * the letter's byte, plus an optional loop count and loop test. SetFlag and Flag accept only
 * letters found in PrintOrder, and Print walks that same order. A count limit packs a number
 * together with a kCountBelow bit: CountPasses tests a count against it, and CountText prints it
 * as "*", "n" or "!n".
 */
#include "rules/mask.h"

#include <cstring>

#include "message/cmsg.h"
#include "platform/charset.h"
#include "rules/scan_dir.h"
#include "run/settings.h"

namespace {

struct LetterBitEntry {
  char letter;
  std::uint32_t bit;
};

// PrintOrder letters g, x and A have no entry here, so LetterBit gives 0 for them.
constexpr LetterBitEntry kLetterBits[] = {
    {'p', cMSG::Pvt}, {'c', cMSG::Cra}, {'r', cMSG::Rcv}, {'s', cMSG::Snt},   {'a', cMSG::Att},
    {'i', cMSG::Trn}, {'o', cMSG::Orp}, {'k', cMSG::KS},  {'l', cMSG::Loc},   {'h', cMSG::Hld},
    {'f', cMSG::FRQ}, {'q', cMSG::RRQ}, {'y', cMSG::IRR}, {'b', cMSG::ARQ},   {'u', cMSG::FURQ},
    {'d', cMSG::Dir}, {'m', cMSG::Imm}, {'n', cMSG::Cfm}, {'e', cMSG::Empty}, {'t', cMSG::TFS},
    {'j', cMSG::KFS}, {'v', cMSG::Scn}, {'L', cMSG::Lok}, {'S', cMSG::AS},    {'E', cMSG::Echomail},
};

// A mask's texts are OEM, as the messages they test; shown in the
// locale's charset.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  // OemToFs converts only the printed copy; the mask keeps its OEM text.
  quoted += platform::OemToFs(text);
  quoted += '"';
  return quoted;
}

}  // namespace

bool CountPasses(CountLimit limit, std::uint32_t count) {
  // No limit always passes; otherwise the number is the value without the below bit. With
  // kCountBelow and 3, counts 0 to 2 pass; without it, 3 and up pass.
  if (limit == kCountNone) return true;
  auto n = static_cast<std::uint32_t>(limit & ~kCountBelow);
  if (limit & kCountBelow) return count < n;
  return count >= n;
}

std::string CountText(CountLimit limit) {
  if (limit == kCountNone) return "*";
  auto n = static_cast<std::uint32_t>(limit & ~kCountBelow);
  // A below limit prints with '!', so a below limit of 5 reads !5.
  std::string text = (limit & kCountBelow) ? "!" : "";
  text += std::to_string(n);
  return text;
}

std::string CountLimitError(long n) {
  // An empty text means the value is accepted; only values above kCountMax give an error.
  return n > kCountMax ? "Parameter shoul be less that 65535" : "";
}

std::string Mask::JoinPrefix() const {
  switch (MaskJoin) {
    case MaskJoinCode::And:
      return "+";
    case MaskJoinCode::Continue:
      return "*";
    case MaskJoinCode::Stop:
      return "";
    default:
      // Any other join code, Unset included, prints this marker.
      return "--==(InternalError)==--";
  }
}

NormalMask::NormalMask(ScanDir* owner, MaskJoinCode join) : Mask(owner, join) {
  // A fresh mask matches any address.
  FromAddr =
      FtnAddr(MarkValue(MarkAny), MarkValue(MarkAny), MarkValue(MarkAny), MarkValue(MarkAny));
  // The to address starts as the same all-wildcard address.
  ToAddr = FromAddr;
}

const char* NormalMask::PrintOrder() {
  // Sets the order in which Print writes letters; these letters are also the only ones SetFlag and
  // Flag accept.
  return "gxpcrsaioklhfqybudmetjnEAvLS";
}

bool NormalMask::IsFlagLetter(char letter) {
  // The '\0' check is needed because strchr finds the terminator, so '\0' would otherwise count as
  // a letter.
  return letter != '\0' && std::strchr(PrintOrder(), letter) != nullptr;
}

bool NormalMask::IsMaskOnlyLetter(char letter) {
  // These letters are allowed in a Mask line but refused in a header template; '\0' is excluded
  // for the same strchr reason.
  return letter != '\0' && std::strchr("gAxeE", letter) != nullptr;
}

std::uint32_t NormalMask::LetterBit(char letter) {
  for (const auto& entry : kLetterBits) {
    if (entry.letter == letter) return entry.bit;
  }
  return 0;
}

bool NormalMask::SetFlag(char letter, FlagTest test) {
  if (!IsFlagLetter(letter)) return false;
  // Indexed by the letter's byte value.
  flags_[static_cast<unsigned char>(letter)] = test;
  return true;
}

FlagTest NormalMask::Flag(char letter) const {
  // An unknown letter reads as FlagAny, as if it were not tested.
  if (!IsFlagLetter(letter)) return FlagAny;
  return flags_[static_cast<unsigned char>(letter)];
}

void NormalMask::SetLoopCount(std::int32_t count, FlagTest test) {
  LoopCount = count;
  LoopTest = test;
}

bool NormalMask::HasFlagTests() const {
  // Any loop test, or any letter test other than FlagAny, makes this true.
  if (LoopTest != FlagAny) return true;
  for (const char* p = PrintOrder(); *p; ++p) {
    if (Flag(*p) != FlagAny) return true;
  }
  return false;
}

std::string NormalMask::Print() const {
  std::string text = JoinPrefix() + "Mask: " + Quoted(FromName) + " " + FromAddr.Text() + " " +
                     Quoted(ToName) + " " + ToAddr.Text() + " " + Quoted(Subject) + " ";
  bool any = false;
  for (const char* p = PrintOrder(); *p; ++p) {
    FlagTest test = Flag(*p);
    if (test == FlagAny) continue;
    // Each tested letter prints as +x or -x in PrintOrder; a required p and a refused r print as
    // +p-r.
    text += test == MustSet ? '+' : '-';
    text += *p;
    any = true;
  }
  // The loop test prints as its count with a sign, such as +3.
  if (LoopTest != FlagAny) {
    text += LoopTest == MustSet ? '+' : '-';
    text += std::to_string(LoopCount);
    any = true;
  }
  // A mask with no tests prints * in the flag field.
  if (!any) text += '*';
  return text;
}

std::string KludgeMask::Print() const {
  return JoinPrefix() + "KludgeMask: " + Quoted(KludgeName) + " " + Quoted(KludgeValue) + " " +
         CountText(MatchCount);
}

std::string BodyMask::Print() const {
  return JoinPrefix() + "BodyMask: " + Quoted(BodyText) + " " + CountText(BodyLines) + " " +
         CountText(BodyBytes);
}

std::unique_ptr<NormalMask> MakeNormalMask(ScanDir* owner, MaskJoinCode join) {
  return std::make_unique<NormalMask>(owner, join);
}

std::unique_ptr<KludgeMask> MakeKludgeMask(ScanDir* owner, MaskJoinCode join) {
  return std::make_unique<KludgeMask>(owner, join);
}

std::unique_ptr<BodyMask> MakeBodyMask(ScanDir* owner, MaskJoinCode join) {
  return std::make_unique<BodyMask>(owner, join);
}

std::unique_ptr<NormalMask> MakeHeaderTemplate(ScanDir* owner) {
  // A header template is built without a join code.
  return std::make_unique<NormalMask>(owner, MaskJoinCode::Unset);
}

std::string MaskWithoutScanDirError(const std::string& name) {
  return "'" + name + ":' without 'ScanDir:'";
}

std::string MaskAddressError(const FtnAddr& addr, bool is_from, bool template_mode) {
  bool bad = false;
  // Templates refuse MarkNot, MarkListed, MarkAbsent and MarkBehind in all four components; masks
  // refuse MarkFrom, MarkTo and MarkAbsent in zone, net and node, but only MarkFrom and MarkTo in
  // the point.
  if (template_mode) {
    const std::uint32_t refused = MarkNot | MarkListed | MarkAbsent | MarkBehind;
    for (std::int32_t c : {addr.zone, addr.net, addr.node, addr.point}) {
      if (HasMark(c, refused)) bad = true;
    }
  } else {
    const std::uint32_t refused = MarkFrom | MarkTo | MarkAbsent;
    for (std::int32_t c : {addr.zone, addr.net, addr.node}) {
      if (HasMark(c, refused)) bad = true;
    }
    if (HasMark(addr.point, MarkFrom | MarkTo)) bad = true;
  }
  if (!bad) return "";
  return is_from ? "Invalid 'From' Address." : "Invalid 'To' Address.";
}

std::string NodelistMaskError(const FtnAddr& to_addr, bool nodelist_given) {
  if (nodelist_given) return "";
  // Without a nodelist, a listed mark in the to zone or a behind mark in the to point is refused.
  if (HasMark(to_addr.zone, MarkListed)) return "You can't use '#' mask without nodelist.";
  if (HasMark(to_addr.point, MarkBehind)) return "You can't use '&' mask without nodelist.";
  return "";
}

std::string FlagLetterError(char letter, bool template_mode, const ScanDir* owner) {
  if (!NormalMask::IsMaskOnlyLetter(letter)) return "";
  if (template_mode) return std::string("You can use '") + letter + "' flag only in 'Mask:'.";
  // Letters A and g need a MaxAttachSize or a MaxAge above 0, set globally or for this ScanDir.
  if (letter == 'A' && EffectiveMaxAttachSize(owner) == 0) {
    return "Not one (global or local) MaxAttachSize is not defined.";
  }
  if (letter == 'g' && EffectiveMaxAge(owner) == 0) {
    return "Not one (global or local) MaxAge is not defined.";
  }
  return "";
}

std::string LoopCountError(bool template_mode, bool already_given) {
  // Template mode is checked first, so a template gets that error even when a loop count was
  // already given.
  if (template_mode) return "You can use 'loop flag' flag only in 'Mask:'.";
  if (already_given) return "Only one loop count should be in mask.";
  return "";
}
