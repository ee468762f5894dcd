/*
 * Reports a statement's failure as a configuration error and returns -1.
 */
#include "config/statement_error.h"

#include "run/config_error.h"

int Fail(const std::string& message) {
  ConfigError(message);
  return -1;
}

int FailWith(const std::string& error) {
  if (!error.empty()) ConfigError(error);
  return -1;
}
