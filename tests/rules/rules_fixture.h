// A clean rules-engine test: settings, own addresses, nodelists, rule
// blocks and the special bases reset; TZ=UTC; a fixed clock; the log (at
// full detail) captured in a file; a temporary directory with helpers to
// write and read real *.MSG bases.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "msgbase/msg_as_msg.h"
#include "msgbase/special_bases.h"
#include "nodelist/node_lists.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "rules/rules_clock.h"
#include "rules/scan_dir.h"
#include "run/log_stream.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "run/timestamp.h"
#include "support/file_util.h"
#include "support/log_capture.h"
#include "support/logged_run_test.h"
#include "support/temp_dir.h"

// Writes the message as a new *.MSG file of the directory.
inline void Store(const std::string& dir, cMSG message) {
  MSGASMSG base;
  ASSERT_EQ(base.Set(dir, ForWrite), 1);
  base.Rewind();
  ASSERT_EQ(base.WriteNewMsg(message), 1);
}

// Every readable message of the directory, in number order.
inline std::vector<cMSG> ReadBase(const std::string& dir) {
  std::vector<cMSG> out;
  MSGASMSG base;
  if (!base.Set(dir, ForScan)) return out;
  if (base.Rewind() != WalkResult::AtMessage) return out;
  do {
    cMSG m;
    if (base.ReadMsg(m) == ReadResult::Read) out.push_back(m);
  } while (base.Next() == WalkResult::AtMessage);
  return out;
}

inline std::vector<std::string> MsgFiles(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& name : ListDir(dir)) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".msg") out.push_back(name);
  }
  return out;
}

class RulesTest : public LoggedRunTest {
 protected:
  // Wednesday 2024-05-15 12:00:00 UTC.
  static constexpr std::time_t kNow = 1715774400;

  void SetUp() override {
    LoggedRunTest::SetUp();
    SetRulesNow(kNow);
    // State files a route writes stay in the test's own directory.
    Cfg.StateDir = tmp_.path();
  }
  bool Logged(const std::string& line) const { return HasLine(LogNow(), line); }
  // Lines of the log that contain the text.
  int LogCount(const std::string& text) const {
    int n = 0;
    for (const auto& line : LogNow()) n += line.find(text) != std::string::npos;
    return n;
  }

  // A plain netmail: 2:5020/1 John Smith to 2:5020/2 Ann, local.
  static cMSG Netmail(const std::string& subject = "Hello", const std::string& body = "Hi\r") {
    cMSG m;
    m.SetFromName("John Smith");
    m.SetToName("Ann");
    m.SetSubject(subject);
    m.fromAddr = FtnAddr::FromText("2:5020/1");
    m.toAddr = FtnAddr::FromText("2:5020/2");
    m.date = kNow - 3600;
    m.attr = cMSG::Pvt | cMSG::Loc;
    if (!body.empty()) m.SetBody(body);
    return m;
  }

  // A directory base under the temporary directory (created).
  std::string BaseDir(const std::string& name) const {
    std::string dir = tmp_ / name;
    platform::MakeDirectory(dir);
    return dir + "/";
  }

  // A block over the directory base, appended to ScanDirList.
  ScanDir* AddBlock(const std::string& dir) {
    std::string error;
    auto block = MakeBaseScanDir(dir, &error);
    EXPECT_TRUE(block) << error;
    return AddScanDir(std::move(block));
  }

  // A "Mask:" (join as given) that takes every message, or those whose
  // subject matches.
  static Mask* AddMask(ScanDir* dir, MaskJoinCode join, const std::string& subject = "*") {
    auto mask = MakeNormalMask(dir, join);
    mask->Subject = subject;
    return dir->AppendMask(std::move(mask));
  }

  // A Copy action into the directory base.
  static Action* AddCopy(ScanDir* dir, const std::string& target) {
    std::string error;
    auto action = MakeBaseAction(ActionCode::Copy, target, dir, &error);
    EXPECT_TRUE(action) << error;
    return dir->AppendAction(std::move(action));
  }
};
