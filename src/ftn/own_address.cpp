/*
 * Keeps the node's main address and its AKA list as globals, filled by the configuration checks in
 * SetMainAddress and AddAka and read by ChooseAka, IsOwnAddress and FillOwnZone. MainAddress can
 * be set only while its zone still carries MarkAbsent, so a second "Address:" fails until
 * ClearOwnAddresses resets both. That reset is registered as run state of the Ftn layer.
 */
#include "ftn/own_address.h"

#include <memory>

#include "run/log_stream.h"
#include "run/run_state.h"

FtnAddr MainAddress;
IndBiList<tAka> AkaList;

namespace {

// Writes the message only when error is non-null, and always returns false so a check can return
// it directly.
bool Fail(std::string* error, const char* message) {
  if (error) *error = message;
  return false;
}

}  // namespace

bool SetMainAddress(const FtnAddr& addr, std::string* error) {
  // Set once: the zone of the stored address no longer carries MarkAbsent.
  if (!HasMark(MainAddress.zone, MarkAbsent)) return Fail(error, "Address already defined.");
  if (!addr.IsValid()) return Fail(error, "Invalid FTN Address.");
  if (addr.IsMask()) return Fail(error, "You can't use mask in our address.");
  MainAddress = addr;
  return true;
}

bool AddAka(const FtnAddr& own, const FtnAddr& dest_mask, std::string* error) {
  if (!own.IsValid()) return Fail(error, "Invalid our addres.");
  if (own.IsMask()) return Fail(error, "Our AKA Address should do not be a mask.");
  if (!dest_mask.IsValid()) return Fail(error, "Invalid mask.");
  auto aka = std::make_unique<tAka>();
  aka->OwnAddr = own;
  aka->DestMask = dest_mask;
  AkaList.Append(std::move(aka));
  Log.Start(105) << "AddAka: " << own << " " << dest_mask << '\n';
  return true;
}

// The first matching AKA in configuration order wins, so the order of the "Aka:" statements
// decides overlaps.
FtnAddr ChooseAka(const FtnAddr& addr) {
  for (const tAka& aka : AkaList) {
    if (FtnAddr::Match(aka.DestMask, addr)) return aka.OwnAddr;
  }
  return MainAddress;
}

bool IsOwnAddress(const FtnAddr& addr) {
  for (const tAka& aka : AkaList) {
    if (FtnAddr::Match(aka.OwnAddr, addr)) return true;
  }
  return FtnAddr::Match(MainAddress, addr);
}

void FillOwnZone(FtnAddr& addr) {
  // The missing zone becomes MarkAny before matching; the zone of the chosen AKA, or of
  // MainAddress, then replaces it.
  addr.zone = MarkValue(MarkAny);
  addr.zone = ChooseAka(addr).zone;
}

void ClearOwnAddresses() {
  AkaList.Clear();
  MainAddress.Clear();
}

namespace {
// Runs the registration during static initialisation; the bool exists only to hold the call.
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Ftn, ClearOwnAddresses);
}  // namespace
