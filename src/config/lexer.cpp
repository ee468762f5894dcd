#include "config/lexer.h"

#include <cstdlib>

#include "config/config_check_points.h"
#include "config/expand_env.h"
#include "run/check_point.h"
#include "run/log_stream.h"

namespace {

[[noreturn]] void LexerFatal(const char* text) {
  Log.Start(100) << text << '\n';
  std::exit(-1);
}

bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool LexStateMachine::StringAreaFull() const {
  return kStringAreaSize - reader_.StringFill() < 3;
}

void LexStateMachine::CloseString(Token* token) {
  // The expanded text replaces the collected one in the string area.
  std::string expanded = ExpandEnv(collected_);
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
      case 0:  // start
        pending_ = reader_.GetChar(true);
        state_ = 1;
        break;
      case 1: {  // classify
        const int c = pending_;
        if (c == kEofCode) {
          state_ = 6;
        } else if (c == kEolCode) {
          state_ = 5;
        } else if (c >= kKeywordCode) {
          state_ = 0;
          token.code = c;
          return token;
        } else if (c == ' ' || c == '\t') {
          state_ = 0;
        } else if (IsDigit(c)) {
          value_ = 0;
          state_ = 2;
        } else if (c == '(') {
          state_ = 3;
        } else if (c == '\\') {
          state_ = 9;
        } else if (c == '"') {
          string_start_ = reader_.StringFill();
          collected_.clear();
          state_ = 4;
        } else {
          state_ = 0;
          token.code = c;
          return token;
        }
        break;
      }
      case 2:  // number
        while (IsDigit(pending_)) {
          value_ = value_ * 10 + static_cast<std::uint32_t>(pending_ - '0');
          pending_ = reader_.GetChar(false);
        }
        state_ = 1;
        token.code = kTokNumber;
        token.number = value_;
        return token;
      case 3: {  // comment in parentheses, over line ends
        const int c = reader_.GetChar(false);
        if (c == ')') {
          state_ = 0;
        } else if (c == kEofCode) {
          pending_ = c;
          state_ = 1;
        }
        break;
      }
      case 4: {  // quoted string
        SetCheckPoint(kCpLexString);
        if (StringAreaFull()) LexerFatal("Internal error #1. Please, contact with author!");
        const int c = reader_.GetChar(false);
        if (c == '"') {
          state_ = 0;
          CloseString(&token);
          return token;
        }
        if (c == kEolCode || c == kEofCode) {
          pending_ = c;
          state_ = 1;
          token.code = kTokOpenString;
          return token;
        }
        collected_ += static_cast<char>(c);
        reader_.SetStringFill(reader_.StringFill() + 1);
        break;
      }
      case 5:  // end of line
        state_ = 0;
        token.code = kTokEol;
        return token;
      case 6:  // end of input
        token.code = kTokEnd;
        return token;
      case 9: {  // comment to the line end
        const int c = reader_.GetChar(false);
        if (c == kEolCode || c == kEofCode) {
          pending_ = c;
          state_ = 1;
        }
        break;
      }
      default:
        LexerFatal("Wrong state of LexStateMachine!");
    }
  }
}
