// Writing and reading *.MSG directories in end-to-end tests, through the
// project's own *.MSG base (the test process plays the node's editor).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "msgbase/msg_as_msg.h"

struct Netmail {
  FtnAddr from{2, 5020, 1, 0};
  FtnAddr to{2, 5020, 2, 0};
  std::string fromName = "Sysop";
  std::string toName = "Node Two";
  std::string subject = "Hello";
  std::string body = "line one\rline two\r";
  std::uint32_t attr = cMSG::Pvt | cMSG::Loc;
};

// Writes the messages into dir as 1.msg, 2.msg, ... (with INTL, MSGID and
// FMPT/TOPT control lines, so zones and points survive the stored header).
inline void WriteNetmails(const std::string& dir, const std::vector<Netmail>& mails) {
  std::filesystem::create_directories(dir);
  std::string error;
  const bool had_main = MainAddress.IsValid();
  if (!had_main) SetMainAddress(FtnAddr(2, 5020, 1, 0), &error);
  MSGASMSG base;
  ASSERT_EQ(base.Set(dir, ForWrite), 1);
  base.Rewind();
  for (const Netmail& m : mails) {
    cMSG msg;
    msg.fromAddr = m.from;
    msg.toAddr = m.to;
    msg.SetFromName(m.fromName);
    msg.SetToName(m.toName);
    msg.SetSubject(m.subject);
    msg.attr = m.attr;
    msg.date = 952265110;
    msg.kludges.Add("\x01INTL " + FtnAddr(m.to.zone, m.to.net, m.to.node, 0).Text() + " " +
                    FtnAddr(m.from.zone, m.from.net, m.from.node, 0).Text());
    msg.SetBody(m.body);
    ASSERT_EQ(base.WriteNewMsg(msg), 1);
  }
  if (!had_main) ClearOwnAddresses();
}

// Every message of the directory in number order.
inline std::vector<cMSG> ReadNetmails(const std::string& dir) {
  std::vector<cMSG> out;
  MSGASMSG base;
  if (base.Set(dir, ForScan) != 1) return out;
  for (int more = base.Rewind(); more == 1; more = base.Next()) {
    cMSG msg;
    if (base.ReadMsg(msg) == ReadResult::Read) out.push_back(msg);
  }
  return out;
}
