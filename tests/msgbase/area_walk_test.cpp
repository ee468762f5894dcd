// A walk over a Squish or JAM area keeps what it read at one step for the
// next (the area header, the index records, the file sizes): what another
// program changes between the steps must still be seen, and the area header
// is not read again for every message.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "msgbase/jam/jam_area.h"
#include "msgbase/squish/squish_area.h"
#include "platform/data_file.h"
#include "platform/file_system_seam.h"
#include "platform/little_endian.h"
#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

using area::Code;

// Writes bytes over the file at offset.
void Patch(const std::string& file, std::uint64_t offset, const std::string& bytes) {
  platform::DataFile f;
  ASSERT_TRUE(f.Open(file));
  ASSERT_TRUE(f.WriteAt(offset, bytes.data(), bytes.size()));
}

area::Message Mail(const std::string& subject, const std::string& text = "Body\r") {
  area::Message m;
  m.header.from = "Velkor";
  m.header.to = "Sysop";
  m.header.subject = subject;
  m.control = "\x01MSGID: 2:5020/1 1";
  m.text = text;
  return m;
}

// Counts the reads of each file at each offset, passing everything on.
class CountingFileSystem : public platform::FileSystem {
 public:
  using Counts = std::map<std::pair<std::string, std::uint64_t>, int>;

  std::unique_ptr<platform::File> Open(const std::string& path, platform::OpenMode how,
                                       unsigned mode = 0666) override {
    auto real = platform::RealFileSystem().Open(path, how, mode);
    if (!real) return nullptr;
    return std::make_unique<CountedFile>(std::move(real), path, &reads_);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    return platform::RealFileSystem().Rename(from, to);
  }
  bool Remove(const std::string& path) override { return platform::RealFileSystem().Remove(path); }
  bool Link(const std::string& existing, const std::string& new_name) override {
    return platform::RealFileSystem().Link(existing, new_name);
  }
  int ReadsAt(const std::string& path, std::uint64_t offset) const {
    const auto it = reads_.find({path, offset});
    return it == reads_.end() ? 0 : it->second;
  }
  // Every read of the file, wherever it was.
  int ReadsOf(const std::string& path) const {
    int n = 0;
    for (const auto& [where, count] : reads_) n += where.first == path ? count : 0;
    return n;
  }

 private:
  class CountedFile : public platform::File {
   public:
    CountedFile(std::unique_ptr<platform::File> real, std::string path, Counts* reads)
        : real_(std::move(real)), path_(std::move(path)), reads_(reads) {}
    bool ReadAt(std::uint64_t offset, void* out, std::size_t n) const override {
      ++(*reads_)[{path_, offset}];
      return real_->ReadAt(offset, out, n);
    }
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
      return real_->WriteAt(offset, data, n);
    }
    bool Size(std::uint64_t* size) const override { return real_->Size(size); }
    bool Truncate(std::uint64_t size) override { return real_->Truncate(size); }
    bool Sync() override { return real_->Sync(); }
    bool TryLockByteZero() override { return real_->TryLockByteZero(); }
    void UnlockByteZero() override { real_->UnlockByteZero(); }

   private:
    std::unique_ptr<platform::File> real_;
    std::string path_;
    Counts* reads_;
  };
  Counts reads_;
};

struct Kind {
  const char* name;
  const char* headerFile;  // the file whose first bytes are the area header, and where
                           // the message headers lie
  std::function<std::unique_ptr<area::Area>(const std::string&, bool, platform::FileSystem&)> open;
};

template <typename AreaType>
std::unique_ptr<area::Area> OpenArea(const std::string& path, bool create, platform::FileSystem& fs) {
  std::unique_ptr<AreaType> a;
  std::string problem;
  EXPECT_EQ(AreaType::Open(path, create, &a, fs, &problem), Code::None) << problem;
  return a;
}

const Kind kKinds[] = {
    {"JAM", ".jhr", OpenArea<jam::JamArea>},
    {"Squish", ".sqd", OpenArea<squish::SquishArea>},
};

const Kind& KindNamed(const std::string& name) {
  return *std::find_if(std::begin(kKinds), std::end(kKinds),
                       [&](const Kind& k) { return k.name == name; });
}

// A new area of count messages, subjects "message 1" ...
void WriteNumbered(const Kind& kind, const std::string& path, int count) {
  auto writer = kind.open(path, true, platform::RealFileSystem());
  for (int i = 1; i <= count; ++i)
    ASSERT_EQ(writer->Write(0, 0, Mail("message " + std::to_string(i))), Code::None);
}

// One step of a walk as the message base takes it: the highest number, the
// next present one from n, and its message.
std::uint32_t Step(area::Area& a, std::uint32_t n, area::Message* out) {
  std::uint32_t found = 0;
  if (a.FindPresent(n, a.HighMsg(), nullptr, &found) != Code::None) return 0;
  EXPECT_EQ(a.Read(found, out), Code::None) << a.Problem();
  return found;
}

TEST(AreaWalkTest, AWalkSeesWhatAnotherWriterChangedBetweenItsSteps) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TempDir tmp;
    const std::string path = tmp / "area";
    auto writer = kind.open(path, true, platform::RealFileSystem());
    for (const char* subject : {"one", "two", "three"})
      ASSERT_EQ(writer->Write(0, 0, Mail(subject)), Code::None) << writer->Problem();
    auto walker = kind.open(path, false, platform::RealFileSystem());
    area::Message m;
    ASSERT_EQ(Step(*walker, 1, &m), 1u);
    EXPECT_EQ(m.header.subject, "one");

    // Rewritten longer than it was: it moves past the ends the walk saw.
    const std::string longer(6000, 'x');
    ASSERT_EQ(writer->Write(2, 0, Mail("two, longer", longer + "\r")), Code::None)
        << writer->Problem();
    ASSERT_EQ(Step(*walker, 2, &m), 2u);
    EXPECT_EQ(m.header.subject, "two, longer");
    EXPECT_EQ(m.text, longer + "\r");

    // Appended after the walk began: the walk goes on to it.
    ASSERT_EQ(writer->Write(0, 0, Mail("four")), Code::None) << writer->Problem();
    ASSERT_EQ(Step(*walker, 3, &m), 3u);
    EXPECT_EQ(m.header.subject, "three");
    ASSERT_EQ(Step(*walker, 4, &m), 4u);
    EXPECT_EQ(m.header.subject, "four");

    // Killed after the walk found it: gone when it is read.
    std::uint32_t found = 0;
    ASSERT_EQ(walker->FindPresent(4, walker->HighMsg(), nullptr, &found), Code::None);
    ASSERT_EQ(found, 4u);
    ASSERT_EQ(writer->Kill(4, 0, nullptr), Code::None) << writer->Problem();
    EXPECT_EQ(walker->Read(4, &m), Code::NoEntry);
    EXPECT_EQ(walker->FindPresent(4, walker->HighMsg(), nullptr, &found), Code::NoEntry);
  }
}

// The area header holds nothing a read needs per message: a walk reads it
// once a step (Squish for the count of messages its numbers end at, JAM for
// ModCounter, which tells whether anything changed since the last step),
// not once for each call.
TEST(AreaWalkTest, AWalkReadsTheAreaHeaderAtMostOnceAStep) {
  constexpr int kMessages = 40;
  const struct {
    const char* kind;
    int most;  // header reads the whole walk may make
  } cases[] = {{"JAM", kMessages + 2}, {"Squish", kMessages + 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const Kind& kind = KindNamed(c.kind);
    TempDir tmp;
    const std::string path = tmp / "area";
    WriteNumbered(kind, path, kMessages);
    CountingFileSystem counting;
    auto walker = kind.open(path, false, counting);
    const int at_open = counting.ReadsAt(path + kind.headerFile, 0);
    area::Message m;
    int read = 0;
    for (std::uint32_t n = 1; (n = Step(*walker, n, &m)) != 0; ++n) {
      EXPECT_EQ(m.header.subject, "message " + std::to_string(n));
      ++read;
    }
    EXPECT_EQ(read, kMessages);
    EXPECT_LE(counting.ReadsAt(path + kind.headerFile, 0) - at_open, c.most);
  }
}

// The quick look of a walk's step (ReadHead) against the read that
// follows it: the same names, subject and date, or no answer at all.
struct HeadStep {
  std::uint32_t number = 0;  // 0: the walk ended
  bool looked = false;       // ReadHead answered None
  area::Message read;        // what Read gave
  Code readCode = Code::None;
};

HeadStep StepWithHead(area::Area& a, std::uint32_t n) {
  HeadStep step;
  if (a.FindPresent(n, a.HighMsg(), nullptr, &step.number) != Code::None) {
    step.number = 0;
    return step;
  }
  area::Header head;
  step.looked = a.ReadHead(step.number, true, &head) == Code::None;
  step.readCode = a.Read(step.number, &step.read);
  if (step.looked) {
    EXPECT_EQ(step.readCode, Code::None) << "a clean look at a message Read finds damaged";
    EXPECT_EQ(head.from, step.read.header.from);
    EXPECT_EQ(head.to, step.read.header.to);
    EXPECT_EQ(head.subject, step.read.header.subject);
    const area::DateFields& a_date = head.written;
    const area::DateFields& r_date = step.read.header.written;
    EXPECT_EQ(
        std::tie(a_date.year, a_date.month, a_date.day, a_date.hour, a_date.minute, a_date.second),
        std::tie(r_date.year, r_date.month, r_date.day, r_date.hour, r_date.minute, r_date.second));
  }
  return step;
}

TEST(AreaWalkTest, TheQuickLookGivesTheHeaderFieldsOfTheRead) {
  const struct {
    const char* from;
    const char* to;
    std::string subject;
    area::DateFields written;
  } cases[] = {
      {"Velkor", "Sysop", "plain", {2024, 5, 15, 12, 30, 44}},
      {"", "", "", {}},  // no names, no subject, no date
      {"A name of thirty-six characters ...",
       "And one longer than any field holds it",
       std::string(80, 's'),
       {1999, 12, 31, 23, 59, 59}},
      {"\x8f\xe0\xa8\xa2\xa5\xe2", "lower case", "odd second", {2024, 2, 29, 0, 0, 1}},
  };
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TempDir tmp;
    const std::string path = tmp / "area";
    auto writer = kind.open(path, true, platform::RealFileSystem());
    for (const auto& c : cases) {
      area::Message m = Mail(c.subject);
      m.header.from = c.from;
      m.header.to = c.to;
      m.header.written = c.written;
      ASSERT_EQ(writer->Write(0, 0, m), Code::None) << writer->Problem();
    }
    auto walker = kind.open(path, false, platform::RealFileSystem());
    int looked = 0, steps = 0;
    for (std::uint32_t n = 1;; ++n) {
      const HeadStep step = StepWithHead(*walker, n);
      if (step.number == 0) break;
      n = step.number;
      ++steps;
      looked += step.looked;
    }
    EXPECT_EQ(steps, 4);
    // A JAM walk looks at the size of .jhr at its first read: its first
    // message is read whole.
    EXPECT_GE(looked, 3);
  }
}

TEST(AreaWalkTest, TheQuickLookSeesWhatAnotherWriterChangedBetweenTheSteps) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TempDir tmp;
    const std::string path = tmp / "area";
    auto writer = kind.open(path, true, platform::RealFileSystem());
    for (const char* subject : {"one", "two", "three", "four", "five"})
      ASSERT_EQ(writer->Write(0, 0, Mail(subject)), Code::None) << writer->Problem();
    auto walker = kind.open(path, false, platform::RealFileSystem());
    HeadStep step = StepWithHead(*walker, 1);
    ASSERT_EQ(step.number, 1u);
    step = StepWithHead(*walker, 2);
    ASSERT_EQ(step.number, 2u);
    EXPECT_TRUE(step.looked);

    // Rewritten longer (it moves) and renamed; the first killed (a Squish
    // kill moves the later numbers down); one appended.
    area::Message renamed = Mail("three, longer", std::string(6000, 'x') + "\r");
    renamed.header.from = "Someone else";
    ASSERT_EQ(writer->Write(3, 0, renamed), Code::None) << writer->Problem();
    ASSERT_EQ(writer->Kill(1, 0, nullptr), Code::None) << writer->Problem();
    ASSERT_EQ(writer->Write(0, 0, Mail("six")), Code::None) << writer->Problem();

    std::vector<std::string> subjects;
    for (std::uint32_t n = 3;; ++n) {
      step = StepWithHead(*walker, n);
      if (step.number == 0) break;
      n = step.number;
      subjects.push_back(step.read.header.subject);
    }
    const std::vector<std::string> jam = {"three, longer", "four", "five", "six"};
    const std::vector<std::string> squish = {"four", "five", "six"};
    EXPECT_EQ(subjects, kind.name == std::string("JAM") ? jam : squish);
  }
}

TEST(AreaWalkTest, TheQuickLookLeavesDamageToTheRead) {
  // Damage in the message the walk stands on; the message before it is
  // sound. Each change gets the offset of the damaged message's frame
  // (Squish) or header (JAM) and the files' paths.
  const struct {
    const char* kind;
    const char* what;
    std::function<void(const std::string& path, std::uint32_t at)> damage;
  } cases[] = {
      {"Squish", "frame signature",
       [](const std::string& p, std::uint32_t at) { Patch(p + ".sqd", at, std::string(1, '\0')); }},
      {"Squish", "a free frame",
       [](const std::string& p, std::uint32_t at) { Patch(p + ".sqd", at + 24, "\x01"); }},
      {"Squish", "being rewritten",
       [](const std::string& p, std::uint32_t at) { Patch(p + ".sqd", at + 24, "\x03"); }},
      {"Squish", "message longer than its frame",
       [](const std::string& p, std::uint32_t at) { Patch(p + ".sqd", at + 19, "\x7F"); }},
      {"Squish", "text cut off the file",
       [](const std::string& p, std::uint32_t) {
         const std::string sqd = ReadFile(p + ".sqd");
         WriteFile(p + ".sqd", sqd.substr(0, sqd.size() - 3));
       }},
      {"JAM", "header signature",
       [](const std::string& p, std::uint32_t at) { Patch(p + ".jhr", at, "X"); }},
      {"JAM", "text cut off .jdt",
       [](const std::string& p, std::uint32_t) {
         const std::string jdt = ReadFile(p + ".jdt");
         WriteFile(p + ".jdt", jdt.substr(0, jdt.size() - 3));
       }},
      {"JAM", "subfields past the end of .jhr",
       [](const std::string& p, std::uint32_t) {
         const std::string jhr = ReadFile(p + ".jhr");
         WriteFile(p + ".jhr", jhr.substr(0, jhr.size() - 5));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + ": " + c.what);
    const Kind& kind = KindNamed(c.kind);
    TempDir tmp;
    const std::string path = tmp / "area";
    {
      auto writer = kind.open(path, true, platform::RealFileSystem());
      for (const char* subject : {"sound", "damaged"})
        ASSERT_EQ(writer->Write(0, 0, Mail(subject)), Code::None) << writer->Problem();
    }
    // The second record's offset, at byte 12 of both indexes: Squish .sqi
    // records are 12 bytes with the offset first, JAM .jdx records 8 with
    // it second.
    const bool squish = std::string(c.kind) == "Squish";
    const std::string index = ReadFile(path + (squish ? ".sqi" : ".jdx"));
    const std::uint32_t at = le::Get32(reinterpret_cast<const unsigned char*>(index.data()) + 12);
    c.damage(path, at);
    auto walker = kind.open(path, false, platform::RealFileSystem());
    const HeadStep first = StepWithHead(*walker, 1);
    ASSERT_EQ(first.number, 1u);
    EXPECT_EQ(first.readCode, Code::None);
    const HeadStep second = StepWithHead(*walker, 2);
    ASSERT_EQ(second.number, 2u);
    EXPECT_FALSE(second.looked);
    EXPECT_NE(second.readCode, Code::None);
  }
}

// The quick looks of a walk read the frames or headers a window at a
// time, not one read for each message.
TEST(AreaWalkTest, TheQuickLooksReadTheMessagesAWindowAtATime) {
  constexpr int kMessages = 40;
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TempDir tmp;
    const std::string path = tmp / "area";
    WriteNumbered(kind, path, kMessages);
    CountingFileSystem counting;
    auto walker = kind.open(path, false, counting);
    // The first message is read whole (a JAM walk learns the size of .jhr
    // there, and reads ahead from its first look on); the others only
    // looked at.
    area::Message m;
    area::Header first;
    std::uint32_t found = 0;
    ASSERT_EQ(walker->FindPresent(1, walker->HighMsg(), nullptr, &found), Code::None);
    walker->ReadHead(found, false, &first);
    ASSERT_EQ(walker->Read(found, &m), Code::None);
    const std::string heads = path + kind.headerFile;
    // The reads of the messages, not of the area header at the file's
    // start (read at every step).
    auto message_reads = [&] { return counting.ReadsOf(heads) - counting.ReadsAt(heads, 0); };
    const int before = message_reads();
    int looked = 0;
    for (std::uint32_t n = 2;
         walker->FindPresent(n, walker->HighMsg(), nullptr, &found) == Code::None; n = found + 1) {
      area::Header head;
      head.written.year = 1;
      ASSERT_EQ(walker->ReadHead(found, false, &head), Code::None) << walker->Problem();
      EXPECT_EQ(head.written.year, 1) << "the date is left alone when not asked for";
      EXPECT_EQ(head.subject, "message " + std::to_string(found));
      ++looked;
    }
    EXPECT_EQ(looked, kMessages - 1);
    // 39 messages of some 300 bytes: two windows.
    EXPECT_LE(message_reads() - before, 2);
  }
}

}  // namespace
