// The mask statements. Each belongs to the last block; the prefix of its
// keyword says how it joins the masks before it: none = Stop, "*" =
// Continue, "+" = And (one group with the mask before it).
//
//   mask-kw AddressFields EOL                      mask-kw: "Mask:" "*Mask:" "+Mask:"
//   kludge-kw text text count EOL                  name, value, how many
//   body-kw text count count EOL                   text, lines, bytes
//
//   AddressFields := name AddressArg name AddressArg subject flags
//   name     := STRING | "$" | "*" | "%"           kept as the one-character texts
//
// Names and texts are message text: a configuration written in UTF-8 has
// them converted to the messages' OEM charset.
//   subject  := STRING | "*"
//   text     := STRING | "*"
//   flags    := "*" | flag-item { flag-item }
//   flag-item := "+" | "-"                          the sign of the letters that follow
//              | letter                            one of a A b c d e E f g h i j k l
//                                                  L m n o p q r s S t u v x y
//              | NUMBER                            the loop count (one at most)
//   count    := "*" | NUMBER | "!" NUMBER          none, at least n, fewer than n
//
// The flags are read with keyword recognition off, so a run of letters is
// never a keyword. The same AddressFields are the header template of
// "Rewrite" and "NewMsg" (TemplateMode: other address rules, no g A x e E
// and no loop count).

#include <memory>

#include "config/rule_statements.h"
#include "nodelist/node_lists.h"
#include "rules/mask.h"
#include "rules/scan_dir.h"

namespace {

// Keyword recognition off for the flags, and on again at their end or when
// the statement fails.
class KeywordsOff {
 public:
  explicit KeywordsOff(ConfigParser& p) : p_(p) { p_.SetKeywords(false); }
  ~KeywordsOff() { On(); }
  KeywordsOff(const KeywordsOff&) = delete;
  KeywordsOff& operator=(const KeywordsOff&) = delete;
  void On() { p_.SetKeywords(true); }

 private:
  ConfigParser& p_;
};

// name := STRING | "$" | "*" | "%"
bool ParseName(ConfigParser& p, std::string* name) {
  Token token = p.Next();
  if (token.code == kTokString) {
    *name = p.MessageText(std::move(token.text));
    return true;
  }
  for (char c : {'$', '*', '%'}) {
    if (token.IsChar(c)) {
      *name = std::string(1, c);
      return true;
    }
  }
  p.SyntaxError();
  return false;
}

// text := STRING | "*"
bool ParseText(ConfigParser& p, std::string* text) {
  Token token = p.Next();
  if (token.code == kTokString) {
    *text = p.MessageText(std::move(token.text));
    return true;
  }
  if (token.IsChar('*')) {
    text->assign(1, '*');
    return true;
  }
  p.SyntaxError();
  return false;
}

// count := "*" | NUMBER | "!" NUMBER
int ParseCount(ConfigParser& p, CountLimit* count) {
  Token token = p.Next();
  if (token.IsChar('*')) {
    *count = kCountNone;
    return 0;
  }
  bool below = false;
  if (token.IsChar('!')) {
    below = true;
    token = p.Next();
  }
  if (token.code != kTokNumber) return p.SyntaxError();
  std::string error = CountLimitError(static_cast<long>(token.number));
  if (!error.empty()) return Fail(error);
  *count = below ? CountBelow(token.number) : CountAtLeast(token.number);
  return 0;
}

bool IsFlagItem(const Token& token) {
  if (token.IsChar('+') || token.IsChar('-') || token.code == kTokNumber) return true;
  return token.code > 0 && token.code < 128 &&
         NormalMask::IsFlagLetter(static_cast<char>(token.code));
}

// flags := "*" | flag-item { flag-item }
int ParseFlags(ConfigParser& p, NormalMask& mask, bool template_mode) {
  KeywordsOff keywords_off(p);
  if (p.PeekIsChar('*')) {
    p.Next();
    return 0;
  }
  if (!IsFlagItem(p.Peek())) {
    p.Next();
    return p.SyntaxError();
  }
  FlagTest sign = MustSet;
  bool loop_given = false;
  while (IsFlagItem(p.Peek())) {
    Token item = p.Next();
    if (item.IsChar('+')) {
      sign = MustSet;
    } else if (item.IsChar('-')) {
      sign = MustClear;
    } else if (item.code == kTokNumber) {
      std::string error = LoopCountError(template_mode, loop_given);
      if (!error.empty()) return Fail(error);
      mask.SetLoopCount(static_cast<std::int32_t>(item.number), sign);
      loop_given = true;
    } else {
      const char letter = static_cast<char>(item.code);
      std::string error = FlagLetterError(letter, template_mode, mask.Owner);
      if (!error.empty()) return Fail(error);
      mask.SetFlag(letter, sign);
    }
  }
  return 0;
}

// Where a mask statement stands: its block, or the error without one.
ScanDir* MaskOwner(const char* name) {
  ScanDir* owner = LastBlock();
  if (owner == nullptr) Fail(MaskWithoutScanDirError(name));
  return owner;
}

MaskJoinCode JoinOf(Kw keyword) {
  switch (keyword) {
    case Kw::StarMask:
    case Kw::StarKludgeMask:
    case Kw::StarBodyMask:
      return MaskJoinCode::Continue;
    case Kw::PlusMask:
    case Kw::PlusKludgeMask:
    case Kw::PlusBodyMask:
      return MaskJoinCode::And;
    default:
      return MaskJoinCode::Stop;
  }
}

}  // namespace

int ParseHeaderFields(ConfigParser& p, NormalMask& mask, bool template_mode) {
  if (!ParseName(p, &mask.FromName)) return -1;
  if (!p.ParseAddressArg(&mask.FromAddr)) return -1;
  std::string error = MaskAddressError(mask.FromAddr, true, template_mode);
  if (!error.empty()) return Fail(error);
  if (!ParseName(p, &mask.ToName)) return -1;
  if (!p.ParseAddressArg(&mask.ToAddr)) return -1;
  error = MaskAddressError(mask.ToAddr, false, template_mode);
  if (error.empty() && !template_mode)
    error = NodelistMaskError(mask.ToAddr, NodeLists::Count() > 0);
  if (!error.empty()) return Fail(error);
  if (!ParseText(p, &mask.Subject)) return -1;
  return ParseFlags(p, mask, template_mode);
}

int ParseNormalMaskStatement(ConfigParser& p, Kw keyword) {
  ScanDir* owner = MaskOwner("Mask");
  if (owner == nullptr) return -1;
  std::unique_ptr<NormalMask> mask = MakeNormalMask(owner, JoinOf(keyword));
  if (ParseHeaderFields(p, *mask, false) != 0 || !p.ExpectEol()) return -1;
  owner->AppendMask(std::move(mask));
  return 0;
}

int ParseKludgeMaskStatement(ConfigParser& p, Kw keyword) {
  ScanDir* owner = MaskOwner("KludgeMask");
  if (owner == nullptr) return -1;
  std::unique_ptr<KludgeMask> mask = MakeKludgeMask(owner, JoinOf(keyword));
  if (!ParseText(p, &mask->KludgeName) || !ParseText(p, &mask->KludgeValue)) return -1;
  if (ParseCount(p, &mask->MatchCount) != 0 || !p.ExpectEol()) return -1;
  owner->AppendMask(std::move(mask));
  return 0;
}

int ParseBodyMaskStatement(ConfigParser& p, Kw keyword) {
  ScanDir* owner = MaskOwner("BodyMask");
  if (owner == nullptr) return -1;
  std::unique_ptr<BodyMask> mask = MakeBodyMask(owner, JoinOf(keyword));
  if (!ParseText(p, &mask->BodyText)) return -1;
  if (ParseCount(p, &mask->BodyLines) != 0 || ParseCount(p, &mask->BodyBytes) != 0) return -1;
  if (!p.ExpectEol()) return -1;
  owner->AppendMask(std::move(mask));
  return 0;
}
