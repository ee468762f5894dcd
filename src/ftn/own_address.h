// The node's own addresses: the main address ("Address:") and the AKAs
// ("Aka:"), each AKA with the mask of destinations it is used for.
#pragma once

#include <string>

#include "ftn/ftn_addr.h"
#include "run/ind_bi_list.h"

// One own AKA: OwnAddr (a plain address) is used towards the destinations
// that DestMask (any pattern) matches.
struct tAka {
  FtnAddr OwnAddr;
  FtnAddr DestMask;
};

// All MarkAbsent until the configuration sets it.
extern FtnAddr MainAddress;
// Own AKAs in configuration order.
extern IndBiList<tAka> AkaList;

// The checks of the "Address:" statement; on success sets MainAddress.
// On failure returns false, leaves MainAddress alone and puts the message
// text for the configuration error into *error: "Address already defined.",
// "Invalid FTN Address." or "You can't use mask in our address.".
bool SetMainAddress(const FtnAddr& addr, std::string* error);

// The checks of the "Aka:" statement; on success appends a tAka to AkaList
// and writes the debug line "AddAka: <own> <mask>" (level 105). On failure
// returns false, appends nothing and puts the message text into *error:
// "Invalid our addres.", "Our AKA Address should do not be a mask." or
// "Invalid mask.".
bool AddAka(const FtnAddr& own, const FtnAddr& dest_mask, std::string* error);

// The own address to use towards addr: the OwnAddr of the first AKA whose
// DestMask matches addr, else MainAddress.
FtnAddr ChooseAka(const FtnAddr& addr);

// True when addr matches an AKA's OwnAddr or MainAddress.
bool IsOwnAddress(const FtnAddr& addr);

// The UseOwnZone completion of an address whose zone is missing: the zone
// becomes the zone of ChooseAka applied to addr with a MarkAny zone. The
// caller decides when a zone counts as missing and whether UseOwnZone
// (Cfg.UseOwnZone) is in force.
void FillOwnZone(FtnAddr& addr);

// Empties AkaList and clears MainAddress (shutdown and tests).
void ClearOwnAddresses();
