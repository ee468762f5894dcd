// The message-base contract instantiated for every kind.
#include "msg_base_contract.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "message/cmsg.h"
#include "support/file_util.h"

namespace {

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
    WriteFile(File(name, n), "short");
    return std::make_unique<Hold>();
  }
  // A file the reader may not open; root reads anything, so the read runs
  // as an ordinary user meanwhile.
  struct Unreadable : Hold {
    explicit Unreadable(std::string dir) {
      for (std::filesystem::path p = dir; p != p.root_path(); p = p.parent_path())
        if (p.string().rfind("/tmp/", 0) == 0) chmod(p.c_str(), 0755);
      if (geteuid() == 0) switched = seteuid(65534) == 0;
    }
    ~Unreadable() override {
      if (switched) EXPECT_EQ(seteuid(0), 0);
    }
    bool switched = false;
  };
  static std::unique_ptr<Hold> Lock(const std::string& name, int n) {
    chmod(File(name, n).c_str(), 0);
    return std::make_unique<Unreadable>(name);
  }
};

using Kinds = testing::Types<MsgDirKind>;
INSTANTIATE_TYPED_TEST_SUITE_P(AllKinds, MsgBaseContract, Kinds);

}  // namespace
