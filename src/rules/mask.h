// Masks: the tests that decide whether a DoList takes a message. A
// NormalMask tests the header ("Mask:"), a KludgeMask counts control and
// tail lines ("KludgeMask:"), a BodyMask tests the body ("BodyMask:"). The
// NormalMask also serves as the header template of Rewrite and NewMsg.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "ftn/ftn_addr.h"

class cMSG;
struct ScanDir;

// How a mask joins the masks around it.
enum class MaskJoinCode : std::uint8_t {
  And = 0,       // "+Mask:": belongs to the group of the mask before it
  Continue = 1,  // "*Mask:": a matching group lets later DoLists see the message
  Stop = 2,      // "Mask:": a matching group ends the block for the message
  Unset = 3,     // not placed in a list yet
};

// The test of one flag letter (or of the loop count).
enum FlagTest : std::uint8_t { FlagAny = 0, MustSet = 1, MustClear = 2 };

// A count of a KludgeMask or BodyMask: -1 none ("*"), n at least n, or n
// with kCountBelow set: fewer than n ("!" n).
using CountLimit = std::int32_t;
inline constexpr CountLimit kCountNone = -1;
inline constexpr CountLimit kCountBelow = 0x08000000;
inline constexpr long kCountMax = 65535;
inline CountLimit CountAtLeast(std::uint32_t n) {
  return static_cast<CountLimit>(n);
}
inline CountLimit CountBelow(std::uint32_t n) {
  return static_cast<CountLimit>(n) | kCountBelow;
}
// True when count passes the limit.
bool CountPasses(CountLimit limit, std::uint32_t count);
// "*", "!n" or "n".
std::string CountText(CountLimit limit);
// "Parameter shoul be less that 65535" for a number above 65535, else "".
std::string CountLimitError(long n);

class Mask {
 public:
  explicit Mask(ScanDir* owner, MaskJoinCode join = MaskJoinCode::Unset)
      : MaskJoin(join), Owner(owner) {}
  virtual ~Mask() = default;
  Mask(const Mask&) = delete;
  Mask& operator=(const Mask&) = delete;

  // The mask in statement form, without a line end.
  virtual std::string Print() const = 0;
  virtual bool Compare(const cMSG& message) const = 0;
  // "Mask", "KludgeMask" or "BodyMask".
  virtual const char* Name() const = 0;

  // A first look at a message whose names, subject, date and the
  // attributes of its stored header alone are set (ReadHeader): false only
  // when a test of those fails, so that the whole message cannot match
  // either. Every other test is taken as passed.
  virtual bool MayMatchHeader(const cMSG& /*header*/) const { return true; }
  // Whether MayMatchHeader can ever answer false.
  virtual bool TestsHeader() const { return false; }
  // Whether MayMatchHeader reads the date.
  virtual bool TestsDate() const { return false; }

  // "+", "*", "" or "--==(InternalError)==--" for the join.
  std::string JoinPrefix() const;

  MaskJoinCode MaskJoin;
  // The block the statement stands in; its MaxAge, MaxAttachSize, LoopStr
  // and FileInbound take part in the tests. May be null for a header
  // template built outside any block.
  ScanDir* Owner;
};

class NormalMask : public Mask {
 public:
  explicit NormalMask(ScanDir* owner, MaskJoinCode join = MaskJoinCode::Unset);

  std::string Print() const override;
  bool Compare(const cMSG& message) const override;
  const char* Name() const override { return "Mask"; }
  // The names, the subject, the age ("g") and the flags that must be clear.
  bool MayMatchHeader(const cMSG& header) const override;
  bool TestsHeader() const override;
  bool TestsDate() const override { return Flag('g') != FlagAny; }

  // True for the 28 flag letters.
  static bool IsFlagLetter(char letter);
  // The flag letters in the order the dump writes them.
  static const char* PrintOrder();
  // True for g, A, x, e and E, which only a "Mask:" may carry.
  static bool IsMaskOnlyLetter(char letter);
  // The attribute bit a letter tests (0 for g, A and x).
  static std::uint32_t LetterBit(char letter);

  // Sets the test of a flag letter (a later call replaces an earlier one).
  // False for a character that is not a flag letter.
  bool SetFlag(char letter, FlagTest test);
  FlagTest Flag(char letter) const;
  // Sets the loop-count test.
  void SetLoopCount(std::int32_t count, FlagTest test);
  // True when any letter or the loop count is given.
  bool HasFlagTests() const;

  FtnAddr FromAddr;
  FtnAddr ToAddr;
  std::string FromName = "*";
  std::string ToName = "*";
  std::string Subject = "*";
  // Loop count of the loop-count test; -1 when the mask has none.
  std::int32_t LoopCount = -1;
  FlagTest LoopTest = FlagAny;

 private:
  bool NamesMatch(const cMSG& message) const;
  bool AgePasses(const cMSG& message) const;
  // The attribute bits the mask needs clear (Empty aside).
  std::uint32_t BitsMustBeClear() const;

  // Indexed by the letter's character code.
  std::array<FlagTest, 128> flags_{};
};

class KludgeMask : public Mask {
 public:
  explicit KludgeMask(ScanDir* owner, MaskJoinCode join = MaskJoinCode::Unset)
      : Mask(owner, join) {}

  std::string Print() const override;
  bool Compare(const cMSG& message) const override;
  const char* Name() const override { return "KludgeMask"; }

  std::string KludgeName = "*";
  std::string KludgeValue = "*";
  CountLimit MatchCount = kCountNone;
};

class BodyMask : public Mask {
 public:
  explicit BodyMask(ScanDir* owner, MaskJoinCode join = MaskJoinCode::Unset) : Mask(owner, join) {}

  std::string Print() const override;
  bool Compare(const cMSG& message) const override;
  const char* Name() const override { return "BodyMask"; }

  std::string BodyText = "*";
  CountLimit BodyLines = kCountNone;
  CountLimit BodyBytes = kCountNone;
};

// Factories for the configuration: each mask starts with every field "*"
// (matching everything) and the given join and owner.
std::unique_ptr<NormalMask> MakeNormalMask(ScanDir* owner, MaskJoinCode join);
std::unique_ptr<KludgeMask> MakeKludgeMask(ScanDir* owner, MaskJoinCode join);
std::unique_ptr<BodyMask> MakeBodyMask(ScanDir* owner, MaskJoinCode join);
// A header template of Rewrite and NewMsg (no join, no tests of its own).
std::unique_ptr<NormalMask> MakeHeaderTemplate(ScanDir* owner);

// The checks a configuration statement needs. Each returns the
// configuration error text, or an empty string when the item is accepted.
//
// A mask statement before any "ScanDir:": "'Mask:' without 'ScanDir:'"
// (name is "Mask", "KludgeMask" or "BodyMask", without the prefix).
std::string MaskWithoutScanDirError(const std::string& name);
// The marker rules of mask addresses (template_mode off) and of header
// template addresses (on): "Invalid 'From' Address." / "Invalid 'To' Address.".
std::string MaskAddressError(const FtnAddr& addr, bool is_from, bool template_mode);
// "#" or "&" in a mask's to address while no "Nodelist:" has been read.
std::string NodelistMaskError(const FtnAddr& to_addr, bool nodelist_given);
// A flag letter: refused in a template when mask-only, and A / g without
// any MaxAttachSize / MaxAge (the block's or the global one).
std::string FlagLetterError(char letter, bool template_mode, const ScanDir* owner);
// A loop-count item: refused in a template, and a second one in one list.
std::string LoopCountError(bool template_mode, bool already_given);
