/*
 * Feeds the configuration lexer one character or code at a time from a line source. FetchLine
 * pulls a line through Gets, strips its line end and resets the position and string area for that
 * line. GetChar then hands out bytes, an end-of-line code once the line is used up, and a single
 * keyword code when a keyword starts a token. BeginSecret and EndSecret mark where a password lies
 * in the line. ShownLine and ShownPosition use those marks, plus any leading password statement,
 * to build the starred line and the caret that an error report shows.
 */
#include "config/config_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/text_file.h"
#include "run/ascii_case.h"

bool FileLineSource::Gets(char* buf, int size) {
  return platform::TextGets(buf, size, file_) != nullptr;
}

bool TextLineSource::Gets(char* buf, int size) {
  // A size below 2 leaves no room for one character plus the terminator, so it is treated like the
  // end of the text.
  if (pos_ >= text_.size() || size < 2) return false;
  int n = 0;
  while (n < size - 1 && pos_ < text_.size()) {
    char c = text_[pos_];
    // A CR directly followed by LF is dropped, so the pair arrives as one LF, as in text-mode
    // reading; "a\r\nb" gives "a\n" and then "b". A lone CR is kept.
    if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
      ++pos_;
      continue;
    }
    buf[n++] = c;
    ++pos_;
    // Stopping after the LF keeps each call to one line; a line longer than size-1 is cut, and the
    // rest arrives on the next call.
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return true;
}

bool ConfigLineReader::FetchLine() {
  if (!source_.Gets(line_, kLineBufferSize)) return false;
  need_new_line_ = false;
  pos_ = 0;
  string_fill_ = 0;
  ++line_number_;
  // The LF is cut first and then the first CR, so a lone CR left inside the line also ends it
  // here.
  if (char* lf = std::strchr(line_, '\n')) *lf = '\0';
  if (char* cr = std::strchr(line_, '\r')) *cr = '\0';
  // A secret still open from the previous line covers this whole line, from column 0 to the end
  // (end -1); otherwise the line starts with no secret.
  if (secret_open_) {
    secret_begin_ = 0;
    secret_end_ = -1;
  } else {
    secret_begin_ = secret_end_ = -1;
  }
  return true;
}

int ConfigLineReader::GetChar(bool at_start) {
  // The next line is fetched only when the lexer asks for a character after an EOL was delivered;
  // a source with no more lines gives EOF.
  if (need_new_line_ && !FetchLine()) return kEofCode;
  // Reaching the terminator yields EOL once and arms the fetch of the next line.
  if (line_[pos_] == '\0') {
    need_new_line_ = true;
    return kEolCode;
  }
  // On a match the whole keyword is consumed and arrives as one code; the keyword at table
  // position 3 arrives as 0x1003.
  if (at_start && keywords_on_) {
    Kw kw;
    std::size_t length;
    if (FindKeyword(line_ + pos_, &kw, &length)) {
      pos_ += static_cast<int>(length);
      return kKeywordCode + static_cast<int>(kw);
    }
  }
  // The cast makes bytes above 127 arrive as 128..255, never as negative values that would look
  // like kEofCode or kEolCode.
  return static_cast<unsigned char>(line_[pos_++]);
}

void ConfigLineReader::BeginSecret() {
  secret_open_ = true;
  // Leading blanks are skipped, so the mask starts at the secret itself.
  secret_begin_ = pos_;
  while (line_[secret_begin_] == ' ' || line_[secret_begin_] == '\t') ++secret_begin_;
  secret_end_ = -1;
}

void ConfigLineReader::EndSecret() {
  secret_open_ = false;
  secret_end_ = pos_;
}

namespace {

// What a secret is shown as: a fixed text that does not tell its length.
constexpr std::string_view kSecretMask = "********";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The password of a line that starts with "Password:", also when it is
// glued to the keyword (which then is no keyword, and no statement masks
// it): the quoted string after it, or its next word. [begin, end).
bool PasswordSpan(std::string_view line, std::size_t* begin, std::size_t* end) {
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  const std::string_view keyword = KeywordText(Kw::Password);
  // The keyword is compared without regard to case, after any leading blanks.
  if (!EqualNoCase(line.substr(i, keyword.size()), keyword)) return false;
  i += keyword.size();
  while (i < line.size() && IsBlank(line[i])) ++i;
  // A keyword with nothing after it gives no span.
  if (i == line.size()) return false;
  *begin = i;
  if (line[i] == '"') {
    // An unclosed quote masks everything to the end of the line.
    std::size_t close = line.find('"', i + 1);
    *end = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && !IsBlank(line[i])) ++i;
    *end = i;
  }
  return true;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> ConfigLineReader::SecretSpans() const {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::string_view line(line_);
  // end -1 means the end of the line; both ends are clipped to the line length, and an empty span
  // is dropped.
  if (secret_begin_ >= 0) {
    std::size_t begin = std::min(static_cast<std::size_t>(secret_begin_), line.size());
    std::size_t end = secret_end_ < 0
                          ? line.size()
                          : std::min(static_cast<std::size_t>(secret_end_), line.size());
    if (begin < end) spans.emplace_back(begin, end);
  }
  std::size_t begin, end;
  if (PasswordSpan(line, &begin, &end)) {
    // One span where the statement's own secret overlaps it.
    if (!spans.empty() && begin < spans[0].second && spans[0].first < end) {
      spans[0] = {std::min(begin, spans[0].first), std::max(end, spans[0].second)};
    } else {
      spans.emplace_back(begin, end);
      std::sort(spans.begin(), spans.end());
    }
  }
  return spans;
}

std::string ConfigLineReader::ShownLine() const {
  std::string_view line(line_);
  std::string shown;
  std::size_t from = 0;
  // Each span becomes the eight-star mask whatever its length; "ab XYZW cd" with span [3,7)
  // becomes "ab ******** cd".
  for (const auto& [begin, end] : SecretSpans()) {
    shown.append(line.substr(from, begin - from));
    shown.append(kSecretMask);
    from = end;
  }
  shown.append(line.substr(from));
  return shown;
}

int ConfigLineReader::ShownPosition() const {
  const std::size_t pos = static_cast<std::size_t>(pos_);
  long long delta = 0;
  // delta sums the mask length minus the span length of each span before pos. With span [3,7), pos
  // 9 maps to 9+4=13, pos 5 (inside) maps to 3+8=11, and pos 3 stays 3.
  for (const auto& [begin, end] : SecretSpans()) {
    if (pos <= begin) break;
    if (pos < end)
      return static_cast<int>(static_cast<long long>(begin + kSecretMask.size()) + delta);
    delta += static_cast<long long>(kSecretMask.size()) - static_cast<long long>(end - begin);
  }
  return static_cast<int>(static_cast<long long>(pos) + delta);
}
