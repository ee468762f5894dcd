// The header template of Rewrite and NewMsg applied to a message.
#include <string>

#include "compose/expand_text.h"
#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "rules/action.h"
#include "rules/rules_check_points.h"
#include "run/check_point.h"
#include "run/log_stream.h"
#include "run/settings.h"

namespace {

// The letters whose attribute bits a header template sets or clears.
constexpr const char kHeaderLetters[] = "pcrsaioklhfqybudmntjvLS";

std::string FromNameOf(const std::string& pattern, const cMSG& source) {
  if (pattern == "*" || pattern == "$") return source.FromName();
  if (pattern == "%") return source.ToName();
  return pattern;
}

std::string ToNameOf(const std::string& pattern, const cMSG& source) {
  if (pattern == "*" || pattern == "%") return source.ToName();
  if (pattern == "$") return source.FromName();
  return pattern;
}

// One address of the template resolved against the source message: "*"
// components take the same component of `same` (the source's from address
// for the from template, its to address for the to template), "$" and "%"
// those of the source's from and to address, "@" the AKA chosen for
// `aka_for`; plain numbers stay.
FtnAddr ResolveAddress(const FtnAddr& pattern, const cMSG& source, const FtnAddr& same,
                       const FtnAddr& aka_for) {
  if (HasMark(pattern.zone, MarkOwn)) return ChooseAka(aka_for);
  // "%" is the whole to address, point included; "%.0" acts the same here.
  if (HasMark(pattern.zone, MarkTo)) return source.toAddr;
  auto component = [&](std::int32_t value, std::int32_t FtnAddr::*field) {
    if (HasMark(value, MarkAny)) return same.*field;
    if (HasMark(value, MarkFrom)) return source.fromAddr.*field;
    if (HasMark(value, MarkTo)) return source.toAddr.*field;
    return value;
  };
  return FtnAddr(component(pattern.zone, &FtnAddr::zone), component(pattern.net, &FtnAddr::net),
                 component(pattern.node, &FtnAddr::node),
                 component(pattern.point, &FtnAddr::point));
}

}  // namespace

void BuildHeader(const cMSG& source_in, cMSG& destination, const NormalMask& header) {
  SetCheckPoint(kCpBuildHeader);
  const bool same = &source_in == &destination;
  // Rewrite works on one message: read the source from a copy.
  const cMSG source_copy = same ? source_in : cMSG();
  const cMSG& source = same ? source_copy : source_in;

  destination.SetFromName(FromNameOf(header.FromName, source));
  destination.SetToName(ToNameOf(header.ToName, source));
  destination.SetSubject(source.Subject());

  FtnAddr from = ResolveAddress(header.FromAddr, source, source.fromAddr, source.toAddr);
  FtnAddr to = ResolveAddress(header.ToAddr, source, source.toAddr, source.fromAddr);
  if (!FtnAddr::Match(from, source.fromAddr)) destination.attr |= cMSG::NewMsgId;
  destination.fromAddr = from;
  destination.toAddr = to;

  for (const char* p = kHeaderLetters; *p; ++p) {
    std::uint32_t bit = NormalMask::LetterBit(*p);
    FlagTest test = header.Flag(*p);
    if (test == MustSet || (test == FlagAny && same && source.Has(bit))) {
      destination.attr |= bit;
    } else {
      destination.attr &= ~bit;
    }
  }

  if (!header.Subject.empty() && header.Subject != "*") {
    destination.SetSubject(ExpandText(&destination, header.Subject));
  }

  if (Cfg.LogLevel >= 5) {
    Log.Start(105) << "----------------------- Destin message -----------------" << '\n';
    destination.Dump();
    Log.Start(105) << "----------------------- Source message -----------------" << '\n';
    source.Dump();
  }
}
