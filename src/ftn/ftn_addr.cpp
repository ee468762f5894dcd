#include "ftn/ftn_addr.h"

#include "run/log_stream.h"

namespace {

constexpr std::int32_t kAbsent = static_cast<std::int32_t>(MarkAbsent);

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// True for any byte above the blank (as unsigned), i.e. part of a word.
bool InWord(char c) {
  return static_cast<unsigned char>(c) > ' ';
}

void SkipWord(const char*& p) {
  while (InWord(*p)) ++p;
}

// Reads one component at p: a marker character, or a run of digits (all
// consumed; above 65535 gives MarkAbsent and sets *too_big). Anything else
// gives MarkAbsent and consumes nothing.
std::int32_t ReadComponent(const char*& p, bool* too_big) {
  switch (*p) {
    case '*':
      ++p;
      return MarkValue(MarkAny);
    case '#':
      ++p;
      return MarkValue(MarkListed);
    case '%':
      ++p;
      return MarkValue(MarkTo);
    case '$':
      ++p;
      return MarkValue(MarkFrom);
    case '@':
      ++p;
      return MarkValue(MarkOwn);
    case '&':
      ++p;
      return MarkValue(MarkBehind);
    default:
      break;
  }
  if (!IsDigit(*p)) return kAbsent;
  std::uint32_t value = 0;
  while (IsDigit(*p)) {
    // Stop growing once past the limit; the digits are still consumed.
    if (value <= kComponentNumber) value = value * 10 + static_cast<std::uint32_t>(*p - '0');
    ++p;
  }
  if (value > kComponentNumber) {
    if (too_big) *too_big = true;
    return kAbsent;
  }
  return static_cast<std::int32_t>(value);
}

// Zone or net: a component followed by its separator. Leaves p alone and
// gives MarkAbsent when the separator is missing.
std::int32_t ReadPrefixComponent(const char*& p, char separator) {
  const char* q = p;
  std::int32_t value = ReadComponent(q, nullptr);
  if (value == kAbsent || value == MarkValue(MarkBehind) || *q != separator) return kAbsent;
  p = q + 1;
  return value;
}

std::int32_t ReadNode(const char*& p) {
  if (*p == '.') {
    ++p;
    return kAbsent;
  }
  const char* q = p;
  std::int32_t value = ReadComponent(q, nullptr);
  if (value == MarkValue(MarkBehind)) return kAbsent;
  p = q;
  if (value == kAbsent) return kAbsent;
  if (*q == '\0' || *q == ' ' || *q == '.' || *q == '@') return value;
  return kAbsent;
}

}  // namespace

void FtnAddr::Clear() {
  zone = net = node = point = kAbsent;
}

bool FtnAddr::Parse(const char*& cursor) {
  Clear();
  const char* p = cursor;
  if (*p == '\0') return false;

  while (*p == ' ') ++p;
  bool negated = false;
  if (*p == '!') {
    ++p;
    negated = true;
  }
  zone = ReadPrefixComponent(p, ':');
  net = ReadPrefixComponent(p, '/');
  node = ReadNode(p);
  bool point_too_big = false;
  if (*p == '.') {
    ++p;
    point = ReadComponent(p, &point_too_big);
  }

  // A lone marker stands for the whole address.
  if (HasMark(node, kPatternMarks) && zone == kAbsent && net == kAbsent && point == kAbsent) {
    zone = net = point = node;
  }
  if ((zone != kAbsent && net == kAbsent) || (net != kAbsent && node == kAbsent)) {
    Clear();
    SkipWord(p);
  } else if (*p == '@') {
    SkipWord(p);  // a domain suffix is ignored
  } else if (InWord(*p)) {
    Clear();
    SkipWord(p);
  }
  // A point above 65535 must not pass as point 0 below.
  if (point_too_big) Clear();
  // "%.0" is the to address with point 0.
  if (node == MarkValue(MarkTo) && point != MarkValue(MarkTo)) zone = net = node;
  if (point == kAbsent && zone != kAbsent && net != kAbsent && node != kAbsent) point = 0;
  // Negation only on a readable address: an unreadable one stays all MarkAbsent.
  if (negated && IsValid()) zone = WithMark(zone, MarkNot);

  cursor = p;
  return true;
}

FtnAddr FtnAddr::FromText(const std::string& text) {
  FtnAddr addr;
  const char* p = text.c_str();
  addr.Parse(p);
  return addr;
}

namespace {

// The text of one component written at p: "!" for MarkNot, then the
// character of its first marker, else its number; p moves behind it (at
// most 6 characters).
void PutComponent(char*& p, std::int32_t component) {
  if (HasMark(component, MarkNot)) *p++ = '!';
  static constexpr struct {
    std::uint32_t mark;
    char ch;
  } kMarkChars[] = {{MarkAny, '*'}, {MarkAbsent, '?'}, {MarkListed, '#'}, {MarkFrom, '$'},
                    {MarkTo, '%'},  {MarkOwn, '@'},    {MarkBehind, '&'}};
  if (HasMark(component, kPatternMarks | MarkAbsent)) {
    for (const auto& m : kMarkChars) {
      if (HasMark(component, m.mark)) {
        *p++ = m.ch;
        return;
      }
    }
  }
  char digits[5];
  char* d = digits + sizeof digits;
  unsigned n = ComponentNumber(component);
  do {
    *--d = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (d != digits + sizeof digits) *p++ = *d++;
}

}  // namespace

std::string FtnAddr::ComponentText(std::int32_t component) {
  char text[8];
  char* p = text;
  PutComponent(p, component);
  return std::string(text, p);
}

void FtnAddr::AppendText(std::string& out) const {
  char text[32];
  char* p = text;
  PutComponent(p, zone);
  *p++ = ':';
  PutComponent(p, net);
  *p++ = '/';
  PutComponent(p, node);
  if (point != 0 && !HasMark(point, MarkAbsent)) {
    *p++ = '.';
    PutComponent(p, point);
  }
  out.append(text, p);
}

std::string FtnAddr::Text() const {
  std::string text;
  AppendText(text);
  return text;
}

bool FtnAddr::Match(const FtnAddr& a, const FtnAddr& b) {
  auto same = [](std::int32_t x, std::int32_t y) {
    return HasMark(x, MarkAny) || HasMark(y, MarkAny) || ComponentNumber(x) == ComponentNumber(y);
  };
  bool all =
      same(a.zone, b.zone) && same(a.net, b.net) && same(a.node, b.node) && same(a.point, b.point);
  bool one_negated = HasMark(a.zone, MarkNot) != HasMark(b.zone, MarkNot);
  return one_negated ? !all : all;
}

bool FtnAddr::IsValid() const {
  return !(HasMark(zone, MarkAbsent) && HasMark(net, MarkAbsent) && HasMark(node, MarkAbsent) &&
           HasMark(point, MarkAbsent));
}

bool FtnAddr::IsMask() const {
  return HasMark(zone, kPatternMarks) || HasMark(net, kPatternMarks) ||
         HasMark(node, kPatternMarks) || HasMark(point, kPatternMarks);
}

LogStream& operator<<(LogStream& log, const FtnAddr& addr) {
  return log << addr.Text();
}
