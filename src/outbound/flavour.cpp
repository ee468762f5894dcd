/*
 * Maps flavours to outbound packet and flow extensions and names, and an extension's first letter
 * back to its flavour; FlavourAPkt and any other value fall to the Normal defaults.
 */
#include "outbound/flavour.h"

#include <cctype>

const char* PacketExtension(Flavour flavour) {
  switch (flavour) {
    case FlavourDirect:
      return ".dut";
    case FlavourCrash:
      return ".cut";
    case FlavourHold:
      return ".hut";
    default:
      return ".out";
  }
}

const char* FlowExtension(Flavour flavour) {
  switch (flavour) {
    case FlavourDirect:
      return ".dlo";
    case FlavourCrash:
      return ".clo";
    case FlavourHold:
      return ".hlo";
    default:
      return ".flo";
  }
}

std::optional<Flavour> FlavourOfExtensionLetter(char letter) {
  const int lower = std::tolower(static_cast<unsigned char>(letter));
  for (const Flavour flavour : {FlavourDirect, FlavourCrash, FlavourHold, FlavourNormal}) {
    // Index 1 skips the dot: ".out" gives 'o' and ".flo" gives 'f'. The four flavours' letters
    // differ, so the first match is the only one.
    if (lower == PacketExtension(flavour)[1] || lower == FlowExtension(flavour)[1]) return flavour;
  }
  return std::nullopt;
}

const char* FlavourName(Flavour flavour) {
  switch (flavour) {
    case FlavourDirect:
      return "direct";
    case FlavourCrash:
      return "crash";
    case FlavourHold:
      return "hold";
    default:
      return "normal";
  }
}
