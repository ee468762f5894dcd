// "-r ADDRESS": where a netmail to the address would go. A message is built
// from the command line (from-address, names, subject) and every rule block
// runs on it as a dry run would, through the same masks and actions; the
// trace shows per block the mask that took it or the masks that did not,
// the actions, and for a Route its destination, flavour and outbound file.
// Then the nodelist's answers for the address. Nothing is written.
#pragma once

#include <optional>
#include <string>

class cMSG;

struct RouteQuestion {
  std::string to;  // the address asked about
  std::optional<std::string> from, fromName, toName, subject;
};

// The message of the question; false with *error for an address that
// cannot be read.
bool BuildQuestionMessage(const RouteQuestion& question, cMSG* message, std::string* error);

// Prints the answers; the exit status (0, or 255 for a bad question).
int ShowRoute(const RouteQuestion& question);
