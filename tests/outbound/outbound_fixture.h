// A node 2:5020/1 with its outbound in a fresh directory (the log goes to
// the run test's own), and a netmail message to work with.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "outbound/flow_list.h"
#include "outbound/outbound_settings.h"
#include "platform/charset.h"
#include "run/log_stream.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "support/file_util.h"
#include "support/logged_run_test.h"
#include "support/temp_dir.h"

class OutboundTest : public LoggedRunTest {
 protected:
  void SetUp() override {
    LoggedRunTest::SetUp();
    std::string error;
    ASSERT_TRUE(platform::InitCharsets(&error)) << error;
    // State files a route writes (statistics) go to a directory of the
    // test's own, apart from the tree it checks, never the working directory.
    Cfg.StateDir = state_dir.path();
    ASSERT_TRUE(SetMainAddress(FtnAddr(2, 5020, 1, 0), &error));
    outbound = dir / "outbound";
    SetOutboundDirectory(outbound);
  }

  // A netmail from 2:5020/1 to the address, with a body and a MSGID (so
  // that writing it twice gives the same bytes).
  static cMSG Netmail(const FtnAddr& to, const std::string& body = "Hello\rWorld\r") {
    cMSG msg;
    msg.fromAddr = FtnAddr(2, 5020, 1, 0);
    msg.toAddr = to;
    msg.SetFromName("Sysop");
    msg.SetToName("Postmaster");
    msg.SetSubject("Test");
    msg.attr |= cMSG::Pvt | cMSG::Loc;
    msg.date = 952265110;
    msg.SetBody(body);
    msg.kludges.Add("\x01MSGID: 2:5020/1 12345678");
    return msg;
  }

  // Every file in the test directory, relative, sorted.
  std::vector<std::string> Tree() const;

  TempDir dir;
  TempDir state_dir;
  std::string outbound;
};

inline std::vector<std::string> OutboundTest::Tree() const {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    if (!e.is_regular_file()) continue;
    out.push_back(fs::relative(e.path(), dir.path()).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}
