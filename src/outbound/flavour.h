// Flavours of outbound mail and the result codes of the outbound writers.
#pragma once

#include <cstdint>
#include <optional>

// The flavour chosen by the Route and Poll actions. FlavourAPkt is the
// separate packet of a message with attached files, kept in the APktDir.
enum Flavour : std::uint8_t {
  FlavourDirect = 0,
  FlavourCrash = 1,
  FlavourHold = 2,
  FlavourNormal = 3,
  FlavourAPkt = 4,
};

// Packet extension (".dut", ".cut", ".hut", ".out") of flavours 0 to 3.
const char* PacketExtension(Flavour flavour);
// Flow file extension (".dlo", ".clo", ".hlo", ".flo") of flavours 0 to 3.
const char* FlowExtension(Flavour flavour);
// The flavour an outbound file's extension names by its first letter, in
// either case: "d", "c", "h" of both kinds, "o" of ".out" and "f" of ".flo"
// (Normal); none for another letter.
std::optional<Flavour> FlavourOfExtensionLetter(char letter);
// "direct", "crash", "hold", "normal" (the sysop's views and statistics).
const char* FlavourName(Flavour flavour);

// Results of PKT::OpenPacket, PKT::WriteMessage and PKT::Poll.
enum OpenResult : int {
  OpenBusy = 0,         // the destination's busy flag exists
  OpenNullPacket = 1,   // the packet exists with size 0 and AddToNullPkt is off
  OpenError = 2,        // invalid destination, or a file operation failed
  OpenFlowError = 3,    // the flow file could not be read or written
  OpenDone = 4,         // done; OpenPacket: an existing packet is open at its start
  OpenNew = 5,          // OpenPacket only: a new, empty packet is open
  OpenShortPacket = 6,  // the packet exists but is shorter than 60 bytes
  OpenFlagError = 7     // the busy flag could not be created (no space, no permission...)
};
