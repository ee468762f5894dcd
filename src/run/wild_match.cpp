#include "run/wild_match.h"

#include <cstddef>

namespace {

// Matches one class "[...]" starting after the "[" at pattern[p]; sets
// *after to the position behind the class.
bool MatchClass(unsigned char c, std::string_view pattern, std::size_t p, std::size_t* after) {
  bool negate = false;
  // A "!" right after "[" negates the class.
  if (p < pattern.size() && pattern[p] == '!') {
    negate = true;
    ++p;
  }
  bool member = false;
  bool first = true;
  unsigned char prev = 0;
  // The first member is taken literally even when it is "]", so "[]a]" matches "]" or "a". A class
  // with no closing "]" runs to the end of the pattern.
  while (p < pattern.size() && (first || pattern[p] != ']')) {
    unsigned char pc = static_cast<unsigned char>(pattern[p]);
    // A "-" after a member and not before "]" forms a range from the previous member: in "[a-c]"
    // the text 'b' lies within 'a'..'c'. A "-" that comes first or last is literal.
    if (!first && pc == '-' && p + 1 < pattern.size() && pattern[p + 1] != ']') {
      unsigned char hi = static_cast<unsigned char>(pattern[p + 1]);
      if (c >= prev && c <= hi) member = true;
      prev = hi;
      p += 2;
      continue;
    }
    if (pc == c) member = true;
    prev = pc;
    first = false;
    ++p;
  }
  if (p < pattern.size()) ++p;  // the closing "]"
  *after = p;
  return member != negate;
}

WildResult Match(std::string_view text, std::size_t t, std::string_view pattern, std::size_t p) {
  for (;;) {
    // The pattern is used up; only text that is used up too matches.
    if (p >= pattern.size()) return t >= text.size() ? WildResult::Match : WildResult::NoMatch;
    char pc = pattern[p];
    if (t >= text.size() && pc != '*') return WildResult::TextEnded;
    unsigned char tc = t < text.size() ? static_cast<unsigned char>(text[t]) : 0;
    switch (pc) {
      case '?':
        break;
      case '#':
        if (tc < '0' || tc > '9') return WildResult::NoMatch;
        break;
      case '$':
        if (tc <= 32) return WildResult::NoMatch;
        break;
      // The byte after "\" must equal the text byte; a trailing "\" matches nothing.
      case '\\':
        ++p;
        if (p >= pattern.size() || static_cast<unsigned char>(pattern[p]) != tc)
          return WildResult::NoMatch;
        break;
      case '[': {
        std::size_t after;
        if (!MatchClass(tc, pattern, p + 1, &after)) return WildResult::NoMatch;
        p = after;
        ++t;
        continue;
      }
      case '*': {
        while (p < pattern.size() && pattern[p] == '*') ++p;
        if (p >= pattern.size()) return WildResult::Match;
        // Each start position is tried in turn. Only NoMatch moves on; a Match or TextEnded from
        // the tail is passed up unchanged.
        for (; t < text.size(); ++t) {
          WildResult r = Match(text, t, pattern, p);
          if (r != WildResult::NoMatch) return r;
        }
        return WildResult::TextEnded;
      }
      default:
        if (static_cast<unsigned char>(pc) != tc) return WildResult::NoMatch;
        break;
    }
    ++p;
    ++t;
  }
}

}  // namespace

WildResult WildMatch(std::string_view text, std::string_view pattern) {
  return Match(text, 0, pattern, 0);
}
