// The one way every configuration check reports a rejected statement. The
// configuration reader installs the reporter that prints the file, the line,
// the caret and the message; subsystems below the reader (message bases,
// nodelists) call ConfigError without knowing the reader.
#pragma once

#include <string>

using ConfigErrorReporter = void (*)(const std::string& message);

// Installs the reporter; nullptr restores the plain level-100 log line.
void SetConfigErrorReporter(ConfigErrorReporter reporter);

// Reports a configuration error. The statement that calls it then fails.
// A second line in message (after '\n') is a hint: it follows the report
// as a line of its own.
void ConfigError(const std::string& message);

// The message with the hint as its second line; message alone when the
// hint is empty.
std::string WithHint(const std::string& message, const std::string& hint);
