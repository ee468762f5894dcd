// The message-base contract instantiated for every kind.
#include "msg_base_contract.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "message/cmsg.h"
#include "platform/data_file.h"
#include "platform/little_endian.h"
#include "support/file_util.h"

namespace {

// Puts a file's bytes back when destroyed.
struct FileBackup : Hold {
  explicit FileBackup(std::string p) : path(std::move(p)), bytes(ReadFile(path)) {}
  ~FileBackup() override { WriteFile(path, bytes); }
  std::string path;
  std::string bytes;
};

// Numbered *.MSG files.
struct MsgDirKind {
  static std::string Name(const std::string& dir) { return dir + "/netmail"; }
  static std::uint32_t KeptAttrs() {
    return cMSG::Pvt | cMSG::Cra | cMSG::Rcv | cMSG::Snt | cMSG::Att | cMSG::Trn | cMSG::Orp |
           cMSG::KS | cMSG::Loc | cMSG::Hld | cMSG::FRQ | cMSG::RRQ | cMSG::IRR | cMSG::ARQ |
           cMSG::FURQ;
  }
  static bool KeepsFtsOnlyFields() { return true; }
  // The n-th file in number order.
  static std::string File(const std::string& name, int n) {
    return name + "/" + std::to_string(n) + ".msg";
  }
  static std::unique_ptr<Hold> Damage(const std::string& name, int n) {
    auto backup = std::make_unique<FileBackup>(File(name, n));
    WriteFile(File(name, n), "short");
    return backup;
  }
  // A file the reader may not open; root reads anything, so the read runs
  // as an ordinary user meanwhile.
  struct OrdinaryUser : Hold {
    explicit OrdinaryUser(std::string dir) {
      for (std::filesystem::path p = dir; p != p.root_path(); p = p.parent_path())
        if (p.string().rfind("/tmp/", 0) == 0) chmod(p.c_str(), 0755);
      if (geteuid() == 0) switched = seteuid(65534) == 0;
    }
    ~OrdinaryUser() override {
      if (switched) {
        EXPECT_EQ(seteuid(0), 0);
      }
    }
    bool switched = false;
  };
  static std::unique_ptr<Hold> Lock(const std::string& name, int n) {
    chmod(File(name, n).c_str(), 0);
    return std::make_unique<OrdinaryUser>(name);
  }
  // A directory that cannot be listed, also by root: the test acts as an
  // ordinary user meanwhile.
  struct Unlistable : Hold {
    explicit Unlistable(std::string dir) : path(std::move(dir)) {
      chmod(path.c_str(), 0);
      user = std::make_unique<OrdinaryUser>(std::filesystem::path(path).parent_path());
    }
    ~Unlistable() override {
      user.reset();
      chmod(path.c_str(), 0755);
    }
    std::string path;
    std::unique_ptr<OrdinaryUser> user;
  };
  static std::unique_ptr<Hold> Unreadable(const std::string& name) {
    return std::make_unique<Unlistable>(name);
  }
  static std::string UnreadableFile(const std::string& name) {
    return "directory '" + name + "' cannot be listed: Permission denied";
  }
};

// Patches bytes of an area file in place.
void Patch(const std::string& path, std::uint32_t offset, const std::string& bytes) {
  platform::DataFile f;
  ASSERT_TRUE(f.Open(path));
  ASSERT_TRUE(f.WriteAt(offset, bytes.data(), bytes.size()));
}
// Empties a file in place (an open descriptor sees it empty) until the hold
// ends.
std::unique_ptr<Hold> Emptied(const std::string& path) {
  auto backup = std::make_unique<FileBackup>(path);
  EXPECT_EQ(truncate(path.c_str(), 0), 0);
  return backup;
}
std::uint32_t Word(const std::string& path, std::uint32_t offset) {
  const std::string bytes = ReadFile(path);
  return le::Get32(reinterpret_cast<const unsigned char*>(bytes.data()) + offset);
}

// Squish areas: message n's frame is found through its index record.
struct SquishKind {
  static std::string Name(const std::string& dir) { return "$" + dir + "/squish/area"; }
  static std::uint32_t KeptAttrs() { return MsgDirKind::KeptAttrs() | cMSG::Scn | cMSG::Lok; }
  static bool KeepsFtsOnlyFields() { return false; }
  static std::uint32_t Frame(const std::string& name, int n) {
    return Word(name.substr(1) + ".sqi", static_cast<std::uint32_t>(n - 1) * 12);
  }
  static std::unique_ptr<Hold> Damage(const std::string& name, int n) {
    auto backup = std::make_unique<FileBackup>(name.substr(1) + ".sqd");
    Patch(name.substr(1) + ".sqd", Frame(name, n), std::string(4, '\0'));  // frame id
    return backup;
  }
  // Frame type 3: another program is rewriting it.
  static std::unique_ptr<Hold> Lock(const std::string& name, int n) {
    auto backup = std::make_unique<FileBackup>(name.substr(1) + ".sqd");
    Patch(name.substr(1) + ".sqd", Frame(name, n) + 24, std::string("\x03", 1));
    return backup;
  }
  // The data file cut before its base header.
  static std::unique_ptr<Hold> Unreadable(const std::string& name) {
    return Emptied(UnreadableFile(name));
  }
  static std::string UnreadableFile(const std::string& name) { return name.substr(1) + ".sqd"; }
};

// JAM areas: message n's header is found through its .jdx record.
struct JamKind {
  static std::string Name(const std::string& dir) { return "@" + dir + "/jam/area"; }
  static std::uint32_t KeptAttrs() { return MsgDirKind::KeptAttrs() & ~(cMSG::ARQ | cMSG::FURQ); }
  static bool KeepsFtsOnlyFields() { return false; }
  static std::unique_ptr<Hold> Damage(const std::string& name, int n) {
    const std::string path = name.substr(1);
    auto backup = std::make_unique<FileBackup>(path + ".jhr");
    Patch(path + ".jhr", Word(path + ".jdx", static_cast<std::uint32_t>(n - 1) * 8 + 4), "XXXX");
    return backup;
  }
  static std::unique_ptr<Hold> Lock(const std::string&, int) { return nullptr; }
  // The header file cut before its area header.
  static std::unique_ptr<Hold> Unreadable(const std::string& name) {
    return Emptied(UnreadableFile(name));
  }
  static std::string UnreadableFile(const std::string& name) { return name.substr(1) + ".jhr"; }
};

using Kinds = testing::Types<MsgDirKind, SquishKind, JamKind>;
INSTANTIATE_TYPED_TEST_SUITE_P(AllKinds, MsgBaseContract, Kinds);

}  // namespace
