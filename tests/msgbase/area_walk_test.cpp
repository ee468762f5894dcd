// A walk over a Squish or JAM area keeps what it read at one step for the
// next (the area header, the index records, the file sizes): what another
// program changes between the steps must still be seen, and the area header
// is not read again for every message.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "msgbase/jam/jam_area.h"
#include "msgbase/squish/squish_area.h"
#include "platform/file_system_seam.h"
#include "support/temp_dir.h"

namespace {

using area::Code;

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
  const char* headerFile;  // the file whose first bytes are the area header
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
// a bounded number of times (Squish: once a step, for the count of
// messages that its numbers end at), not once for each call.
TEST(AreaWalkTest, AWalkReadsTheAreaHeaderAtMostOnceAStep) {
  constexpr int kMessages = 40;
  const struct {
    const char* kind;
    int most;  // header reads the whole walk may make
  } cases[] = {{"JAM", 2}, {"Squish", kMessages + 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const Kind& kind = *std::find_if(std::begin(kKinds), std::end(kKinds), [&](const Kind& k) {
      return std::string(k.name) == c.kind;
    });
    TempDir tmp;
    const std::string path = tmp / "area";
    {
      auto writer = kind.open(path, true, platform::RealFileSystem());
      for (int i = 1; i <= kMessages; ++i)
        ASSERT_EQ(writer->Write(0, 0, Mail("message " + std::to_string(i))), Code::None);
    }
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

}  // namespace
