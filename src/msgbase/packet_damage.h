// Damaged packets in a packet directory: found before any of their
// messages is acted on, told apart from packets another program is still
// writing, and set aside under a name the walk does not take, so that one
// bad packet neither stops the walk nor is read again run after run.
#pragma once

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "platform/file_system.h"

// A damaged packet that changed this recently may still be in the writing.
inline constexpr std::time_t kPacketSettleSeconds = 10;

// Reads the packed messages from the file's position (just after the
// header) up to the end word without keeping them. Nothing when the packet
// is whole; otherwise its damage in words ("wrong message type 0x0005 at
// offset 118", "cut inside the message at offset 60", ...).
std::optional<std::string> FindPacketDamage(std::FILE* f);

// The packet may still be in the writing: another process holds a lock on
// it, it changed since `before` was taken, or (when damaged) it was written
// less than kPacketSettleSeconds ago.
bool PacketStillWritten(std::FILE* f, const platform::OpenFileState& before, bool damaged,
                        std::time_t now);

// Renames a damaged packet to its name with ".bad" in place of its
// extension (a number in front of ".bad" when that exists already) and
// logs the packet, its damage and the new name. In a read-only run nothing
// is renamed. False when the rename failed (logged with the reason).
bool SetPacketAside(const std::string& path, const std::string& damage);
