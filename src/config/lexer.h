// LexStateMachine: cuts the characters of the line reader into the tokens of
// the grammar: keywords, numbers, quoted strings (after environment
// expansion), single characters, line ends and the end of the input. Spaces
// and tabs separate tokens; "(" ... ")" (over several lines) and "\" up to
// the line end are comments.
#pragma once

#include <cstdint>
#include <string>

#include "config/config_reader.h"
#include "config/keywords.h"

// Token codes: a single character is its byte value (0..255); a keyword is
// kKeywordCode + its position in the table (config_reader.h).
enum TokenCode : int {
  kTokNumber = 0x200,
  kTokString,
  kTokEol,
  kTokEnd,
  // A string left open at the line end; no statement accepts it.
  kTokOpenString,
};

struct Token {
  int code = kTokEnd;
  std::uint32_t number = 0;  // kTokNumber: the value, wrapped at 32 bits
  std::string text;          // kTokString: the expanded text

  bool IsKeyword() const { return code >= kKeywordCode; }
  bool Is(Kw kw) const { return code == kKeywordCode + static_cast<int>(kw); }
  Kw Keyword() const { return static_cast<Kw>(code - kKeywordCode); }
  bool IsChar(char c) const { return code == static_cast<unsigned char>(c); }
};

class LexStateMachine {
 public:
  explicit LexStateMachine(ConfigLineReader& reader) : reader_(reader) {}

  Token Next();
  // Back to the start state (after an included file).
  void Restart() { state_ = State::Start; }

 private:
  bool StringAreaFull() const;
  void CloseString(Token* token);

  enum class State {
    Start,         // read the next character
    Classify,      // decide what the pending character begins
    Number,        // digits
    ParenComment,  // "(" ... ")", over line ends
    String,        // inside quotes
    LineEnd,       // give the line end token
    InputEnd,      // give the end token, from now on
    LineComment,   // "\" up to the line end
  };

  ConfigLineReader& reader_;
  State state_ = State::Start;
  int pending_ = 0;
  std::uint32_t value_ = 0;
  int string_start_ = 0;
  std::string collected_;
};
