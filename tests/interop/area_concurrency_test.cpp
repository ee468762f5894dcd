// Two processes appending to one Squish area and to one JAM area at the same
// time: they take turns through the byte-0 lock, every message is there
// once, and the project's reader and the independent one (sqdump.py with its
// structural check, jamdump.py) read the same messages in the same order.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/jam/jam_area.h"
#include "msgbase/squish/squish_area.h"
#include "run_peer.h"
#include "support/temp_dir.h"

namespace {

constexpr int kPerWriter = 150;

std::unique_ptr<area::Area> OpenArea(char kind, const std::string& path) {
  if (kind == '$') {
    std::unique_ptr<squish::SquishArea> a;
    if (squish::SquishArea::Open(path, true, &a) != area::Code::None) return nullptr;
    return a;
  }
  std::unique_ptr<jam::JamArea> a;
  if (jam::JamArea::Open(path, true, &a) != area::Code::None) return nullptr;
  return a;
}

// Appends kPerWriter messages "w<writer>-<i>" of varying sizes; exits 0
// when every write went through.
[[noreturn]] void Writer(char kind, const std::string& path, int writer, int go) {
  char c;
  if (::read(go, &c, 1) != 1) _exit(3);
  auto a = OpenArea(kind, path);
  if (!a) _exit(2);
  for (int i = 0; i < kPerWriter; ++i) {
    area::Message m;
    m.header.from = "Writer " + std::to_string(writer);
    m.header.to = "All";
    m.header.subject = "w" + std::to_string(writer) + "-" + std::to_string(i);
    m.control = "\x01MSGID: 2:5020/" + std::to_string(writer) + " " + std::to_string(i);
    m.text = std::string(10 + (i * 37) % 300, 'a' + writer) + "\r";
    if (a->Write(0, 0, m) != area::Code::None) _exit(1);
  }
  _exit(0);
}

std::vector<std::string> OwnSubjects(char kind, const std::string& path) {
  std::vector<std::string> out;
  auto a = OpenArea(kind, path);
  if (!a) return out;
  for (std::uint32_t n = 1; n <= a->HighMsg(); ++n) {
    area::Message m;
    const area::Code c = a->Read(n, &m);
    EXPECT_TRUE(c == area::Code::None || c == area::Code::NoEntry) << "message " << n;
    if (c == area::Code::None) out.push_back(m.header.subject);
  }
  return out;
}

TEST(AreaConcurrencyTest, TwoProcessesAppendingAtOnceLoseNothing) {
  for (char kind : {'$', '@'}) {
    SCOPED_TRACE(kind);
    TempDir tmp;
    const std::string path = tmp / "area";
    ASSERT_NE(OpenArea(kind, path), nullptr);  // created before the writers start
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
      writers[w] = ::fork();
      ASSERT_GE(writers[w], 0);
      if (writers[w] == 0) Writer(kind, path, w, go[0]);
    }
    ASSERT_EQ(::write(go[1], "gg", 2), 2);  // both start at the same moment
    for (pid_t p : writers) {
      int status = 0;
      ASSERT_EQ(::waitpid(p, &status, 0), p);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ::close(go[0]);
    ::close(go[1]);

    const std::vector<std::string> own = OwnSubjects(kind, path);
    std::map<std::string, int> seen;
    for (const std::string& s : own) ++seen[s];
    EXPECT_EQ(own.size(), 2u * kPerWriter);
    for (int w = 0; w < 2; ++w)
      for (int i = 0; i < kPerWriter; ++i) {
        std::string s = "w";
        s += std::to_string(w);
        s += '-';
        s += std::to_string(i);
        EXPECT_EQ(seen[s], 1) << s;
      }
    // Each writer's messages stand in the order it wrote them.
    for (int w = 0; w < 2; ++w) {
      int last = -1;
      for (const std::string& s : own) {
        if (s.rfind("w" + std::to_string(w) + "-", 0) != 0) continue;
        const int i = std::stoi(s.substr(3));
        EXPECT_GT(i, last) << s;
        last = i;
      }
    }
    std::string problems;
    EXPECT_EQ(PeerAreaSubjects(tmp, kind, path, &problems), own);
    EXPECT_EQ(problems, "");
  }
}

}  // namespace
