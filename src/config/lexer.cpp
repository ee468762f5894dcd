/*
 * Turns the reader's characters into tokens: numbers, quoted strings with environment references
 * expanded, keyword codes the reader already produces, single characters, line ends and the input
 * end. pending_ holds one character read ahead, so a number or a comment that stops on some other
 * character hands it back to Classify instead of reading again. Parenthesised and backslash
 * comments are dropped. Each string's bytes are also counted in the reader's string area, whose
 * fill is checked while collecting and again after expansion.
 */
#include "config/lexer.h"

#include <cstdlib>

#include "config/config_check_points.h"
#include "config/expand_env.h"
#include "run/check_point.h"
#include "run/log_stream.h"

namespace {

// Ends the whole process with status -1 after logging the text.
[[noreturn]] void LexerFatal(const char* text) {
  Log.Start(100) << text << '\n';
  std::exit(-1);
}

bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool LexStateMachine::StringAreaFull() const {
  // True once fewer than three bytes of the area are left; checked before each string character is
  // taken.
  return kStringAreaSize - reader_.StringFill() < 3;
}

void LexStateMachine::CloseString(Token* token) {
  // The expanded text replaces the collected one in the string area.
  std::string expanded = ExpandEnv(collected_);
  // Expansion can change the length, so the fill is recomputed from where the string began: start
  // 10 and expanded "abc" give 14, the extra byte for a terminator.
  int fill = string_start_ + static_cast<int>(expanded.size()) + 1;
  if (fill > kStringAreaSize) LexerFatal("Internal error #1. Please, contact with author!");
  reader_.SetStringFill(fill);
  token->code = kTokString;
  token->text = std::move(expanded);
}

Token LexStateMachine::Next() {
  Token token;
  for (;;) {
    switch (state_) {
      case State::Start:
        pending_ = reader_.GetChar(true);
        state_ = State::Classify;
        break;
      case State::Classify: {
        const int c = pending_;
        if (c == kEofCode) {
          state_ = State::InputEnd;
        } else if (c == kEolCode) {
          state_ = State::LineEnd;
        } else if (c >= kKeywordCode) {
          state_ = State::Start;
          token.code = c;
          return token;
        } else if (c == ' ' || c == '\t') {
          state_ = State::Start;
        } else if (IsDigit(c)) {
          value_ = 0;
          state_ = State::Number;
        } else if (c == '(') {
          state_ = State::ParenComment;
        } else if (c == '\\') {
          state_ = State::LineComment;
        } else if (c == '"') {
          string_start_ = reader_.StringFill();
          collected_.clear();
          state_ = State::String;
        } else {
          state_ = State::Start;
          token.code = c;
          return token;
        }
        break;
      }
      case State::Number:
        while (IsDigit(pending_)) {
          // For example "42" gives 4, then 4*10+2 = 42; the first non-digit stays in pending_ for
          // the next call.
          value_ = value_ * 10 + static_cast<std::uint32_t>(pending_ - '0');
          pending_ = reader_.GetChar(false);
        }
        state_ = State::Classify;
        token.code = kTokNumber;
        token.number = value_;
        return token;
      case State::ParenComment: {
        const int c = reader_.GetChar(false);
        // A parenthesised comment runs over line ends until ')' or the input end, so the line ends
        // inside it yield no kTokEol.
        if (c == ')') {
          state_ = State::Start;
        } else if (c == kEofCode) {
          pending_ = c;
          state_ = State::Classify;
        }
        break;
      }
      case State::String: {
        SetCheckPoint(kCpLexString);
        if (StringAreaFull()) LexerFatal("Internal error #1. Please, contact with author!");
        const int c = reader_.GetChar(false);
        if (c == '"') {
          state_ = State::Start;
          CloseString(&token);
          return token;
        }
        // An unclosed string returns kTokOpenString, and the line end or input end is kept pending
        // so it still becomes its own token.
        if (c == kEolCode || c == kEofCode) {
          pending_ = c;
          state_ = State::Classify;
          token.code = kTokOpenString;
          return token;
        }
        collected_ += static_cast<char>(c);
        reader_.SetStringFill(reader_.StringFill() + 1);
        break;
      }
      case State::LineEnd:
        state_ = State::Start;
        token.code = kTokEol;
        return token;
      case State::InputEnd:
        // State stays InputEnd, so every later call returns kTokEnd again.
        token.code = kTokEnd;
        return token;
      case State::LineComment: {
        const int c = reader_.GetChar(false);
        // A backslash comment ends at the line end, which is kept so the line still ends with a
        // kTokEol.
        if (c == kEolCode || c == kEofCode) {
          pending_ = c;
          state_ = State::Classify;
        }
        break;
      }
      default:
        LexerFatal("Wrong state of LexStateMachine!");
    }
  }
}
