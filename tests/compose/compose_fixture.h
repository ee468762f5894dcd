// A clean composition test: settings, own addresses and nodelists reset,
// TZ=UTC, the log captured in a file, a temporary directory, and a sample
// message with control lines, body and tail.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "nodelist/node_lists.h"
#include "platform/charset.h"
#include "run/log_stream.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "support/file_util.h"
#include "support/log_capture.h"
#include "support/logged_run_test.h"
#include "support/temp_dir.h"

class ComposeTest : public LoggedRunTest {
 protected:
  // 2:5020/1.5 John Smith to 2:5020/2 Ann, 5 March 1999 18:04:33 UTC.
  static cMSG SampleMessage() {
    cMSG m;
    m.SetFromName("John Smith");
    m.SetToName("Ann");
    m.SetSubject("Test subj");
    m.fromAddr = FtnAddr::FromText("2:5020/1.5");
    m.toAddr = FtnAddr::FromText("2:5020/2");
    m.date = 920657073;
    m.attr = cMSG::Pvt | cMSG::Loc;
    m.kludges.Add("\x01MSGID: 2:5020/1.5 12345678");
    m.kludges.Add("\x01REPLY: 2:5020/2 87654321");
    m.SetBody("Line1\rLine2\r");
    m.vias.Add("--- GoldED 3.0");
    m.vias.Add(" * Origin: Home sweet home (2:5020/1.5)");
    m.vias.Add("SEEN-BY: 5020/1 2");
    m.vias.Add("\x01PATH: 5020/1");
    return m;
  }
};
