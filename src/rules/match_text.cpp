/*
 * Implements the mask text and address tests; text and pattern are both upper-cased first, so the
 * '!' and '~' markers are read from the upper-cased pattern.
 */
#include "rules/match_text.h"

#include <string>

#include "ftn/own_address.h"
#include "nodelist/node_lists.h"
#include "run/file_helpers.h"
#include "run/wild_match.h"

bool MatchText(std::optional<std::string_view> text, std::string_view pattern) {
  if (pattern == "*") return true;
  if (!text) return false;
  std::string upper_text(*text);
  std::string upper_pattern(pattern);
  UpperOem(upper_text);
  UpperOem(upper_pattern);
  std::string_view rest = upper_pattern;
  bool negate = false;
  if (!rest.empty() && rest.front() == '!') {
    negate = true;
    rest.remove_prefix(1);
  }
  bool found;
  if (!rest.empty() && rest.front() == '~') {
    rest.remove_prefix(1);
    found = upper_text.find(rest) != std::string::npos;
  } else {
    found = rest == "*" || WildMatch(upper_text, rest) == WildResult::Match;
  }
  // found != negate inverts only when '!' was given: pattern "!~FOO" against "a foo b" finds FOO,
  // so the result is false.
  return found != negate;
}

bool MatchAddr(const FtnAddr& pattern, const FtnAddr& address) {
  bool negate = HasMark(pattern.zone, MarkNot);
  bool result;
  if (HasMark(pattern.zone, MarkOwn)) {
    result = IsOwnAddress(address);
  } else if (HasMark(pattern.point, MarkBehind)) {
    result = NodeLists::RoutedVia(address, pattern);
  } else if (HasMark(pattern.zone, MarkListed)) {
    result = NodeLists::Lookup(address) != -1;
  } else {
    // A plain address pattern returns here, without the negation applied to the marked cases.
    return FtnAddr::Match(pattern, address);
  }
  return result != negate;
}
