#include "outbound/flavour.h"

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
