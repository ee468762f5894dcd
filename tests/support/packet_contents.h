// A packet file as a tosser reads it: the header, then the messages up to
// the end word. For tests that link the message-base library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "msgbase/packet_format.h"
#include "support/file_util.h"

struct PacketContents {
  bool header = false;  // a header of the accepted kind
  bool damaged = false;  // a message before the end word is cut or of a wrong type
  bool tidy = false;     // the file ends right after the end word
  // "subject|text" of each message before the end word.
  std::vector<std::string> messages;
};

inline PacketContents ReadPacketContents(const std::string& bytes) {
  PacketContents c;
  if (bytes.size() < kPktHeaderSize) return c;
  c.header = PktHeaderAccepted(DecodePktHeader(reinterpret_cast<const unsigned char*>(bytes.data())));
  MemoryPacketSource source(std::string_view(bytes).substr(kPktHeaderSize));
  PackedMsg m;
  for (;;) {
    const PackedRead read = ReadPackedMessage(source, &m);
    if (read == PackedRead::Message) {
      c.messages.push_back(m.subject + "|" + m.text);
      continue;
    }
    c.damaged = read == PackedRead::Damaged;
    c.tidy = read == PackedRead::End && kPktHeaderSize + source.Position() == bytes.size();
    return c;
  }
}

inline PacketContents ReadPacketFile(const std::string& path) {
  return ReadPacketContents(ReadFile(path));
}
