// The configuration grammar: a file is a list of lines, each empty or one
// statement that begins with its keyword and ends with the line. The table
// of statements and the form of each one are in grammar.cpp.
//
// Tokens are fetched only when a statement parser asks for them, so a check
// made between two fetches reports with the reader standing just past the
// last token read (the caret of the error report), and a check made after
// the line end reports at the end of the line.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "config/config_reader.h"
#include "config/keywords.h"
#include "config/lexer.h"
#include "ftn/ftn_addr.h"

class ConfigParser {
 public:
  ConfigParser(ConfigLineReader& reader, LexStateMachine& lexer) : reader_(reader), lexer_(lexer) {}

  // Reads statements to the end of the input: 0 when all were accepted, -1
  // after the first error has been reported.
  int Run();

  // The next token without taking it, and taking it.
  const Token& Peek();
  Token Next();
  bool PeekIs(Kw kw) { return Peek().Is(kw); }
  bool PeekIsChar(char c) { return Peek().IsChar(c); }

  // Passes over the tokens left on the line of a failed statement.
  void SkipRestOfLine();

  // Reports a syntax error where the reader stands; returns -1.
  int SyntaxError();
  // A line that begins with no statement's keyword: the syntax error, then
  // the word the line begins with, named.
  int UnknownStatement();

  // Take the next token when it is of the kind asked for; otherwise report a
  // syntax error and return false.
  bool ExpectEol();
  bool ExpectString(std::string* text);
  // A string whose text meets message text (a mask's names and texts, a
  // header template, a Display text), in the messages' OEM charset: a
  // file written in UTF-8 is converted.
  bool ExpectMessageText(std::string* text);
  std::string MessageText(std::string text) const;
  // Whether the file being read is valid UTF-8 (set by its reader).
  void SetFileIsUtf8(bool utf8) { file_is_utf8_ = utf8; }
  bool ExpectNumber(std::uint32_t* number);
  bool ExpectChar(char c);
  // One of the given argument keywords.
  bool ExpectKeyword(std::initializer_list<Kw> choices, Kw* got);

  // An address or address pattern as the configuration writes it:
  //   zone ":" net "/" node ["." point]   components NUMBER or "*", point also "&"
  //   "*" | "#" | "@" | "$" | "%" | "%" "." 0      the whole address
  //   "!" before any of these                        negated
  // A number above 65535 makes the whole address invalid (all MarkAbsent).
  bool ParseAddressArg(FtnAddr* addr);

  ConfigLineReader& Reader() { return reader_; }
  // Keyword recognition on or off (mask flags are read with it off).
  void SetKeywords(bool on) { reader_.SetKeywords(on); }

  // After an included file: the reader goes on with the line after the
  // "Include:" statement, and the grammar sees one extra line end.
  void ResumeAfterInclude();

 private:
  bool ParseComponent(bool point, std::int32_t* value, bool* too_big);

  ConfigLineReader& reader_;
  LexStateMachine& lexer_;
  std::deque<Token> ahead_;
  bool file_is_utf8_ = false;
};

// A statement parser gets the parser standing just past the statement's
// keyword and reads the rest of the statement up to and including its line
// end. 0 = accepted, -1 = reading ends (the error has been reported).
using StatementParser = int (*)(ConfigParser& parser, Kw keyword);

// The parser of a statement keyword; null for argument keywords.
StatementParser FindStatement(Kw keyword);
