#include "outbound/pkt.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "outbound/attach_flow.h"
#include "outbound/busy_flag.h"
#include "outbound/flow_list.h"
#include "outbound/outbound_name.h"
#include "outbound/outbound_settings.h"
#include "run/check_point.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/process_mark.h"
#include "run/settings.h"

namespace {

inline constexpr int kCpPktLock = 901;
inline constexpr int kCpPktOpen = 902;
inline constexpr int kCpPktWrite = 903;
inline constexpr int kCpPktFlow = 904;
inline constexpr int kCpPktPoll = 905;

constexpr char kEndWord[2] = {0, 0};

}  // namespace

// The clean-up of one WriteMessage, run on every way out of it. Until the
// write is committed, leaving takes the message out of the packet again,
// removes a separate packet made for it, forgets the flow list and closes
// the destination; a committed write closes the destination unless it is
// kept open.
class PKT::WriteScope {
 public:
  explicit WriteScope(PKT& pkt) : pkt_(pkt) {}
  ~WriteScope() {
    if (!committed_) {
      pkt_.flows_->Drop();
      if (appended_) pkt_.CutBack(oldSize_);
      if (!separatePacket_.empty()) pkt_.files_.Remove(separatePacket_);
      pkt_.Close();
    } else if (!pkt_.keepOpen_) {
      pkt_.Close();
    }
  }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

  // The message is in the current packet, which had old_size bytes before.
  void Appended(long long old_size) {
    appended_ = true;
    oldSize_ = old_size;
  }
  // The message's separate packet is complete (and closed).
  void SeparatePacket(const std::string& path) {
    appended_ = false;
    separatePacket_ = path;
  }
  void Commit() { committed_ = true; }

 private:
  PKT& pkt_;
  bool committed_ = false;
  bool appended_ = false;
  long long oldSize_ = 0;
  std::string separatePacket_;
};

PKT::PKT(platform::FileSystem& files) : files_(files), ownFlows_(files) {
  destination_.Clear();
}

PKT::~PKT() {
  Close();
}

bool PKT::SetDestination(const FtnAddr& address) {
  Close();
  if (!address.IsValid() || address.IsMask()) return false;
  destination_ = address;
  return true;
}

bool PKT::Fail() {
  error_ = errno;
  return false;
}

int PKT::OpenFiles() const {
  int n = apkt_.file ? 1 : 0;
  for (const Packet& p : packets_) n += p.file ? 1 : 0;
  return n;
}

bool PKT::Lock() {
  if (!busyFlag_.empty()) return true;
  SetCheckPoint(kCpPktLock);
  lockError_ = 0;
  std::string flag;
  if (!TakeBusyFlag(OutboundBaseName(destination_), &flag, &lockError_)) return false;
  busyFlag_ = flag;
  return true;
}

void PKT::Unlock() {
  if (busyFlag_.empty()) return;
  DropBusyFlag(busyFlag_);
  busyFlag_.clear();
}

void PKT::Close() {
  ClosePackets();
  Unlock();
  destination_.Clear();
}

bool PKT::ClosePacket(Packet& packet) {
  packet.exists = false;
  packet.createdNow = false;
  if (!packet.file) return true;
  bool ok = true;
  if (packet.headerPending && !packet.file->WriteAt(0, packet.header.data(), kPktHeaderSize)) {
    ok = Fail();
  }
  packet.headerPending = false;
  packet.file.reset();
  return ok;
}

void PKT::ClosePackets() {
  ClosePacket(apkt_);
  for (Packet& p : packets_) ClosePacket(p);
}

OpenResult PKT::OpenPacket(Flavour flavour) {
  SetCheckPoint(kCpPktOpen);
  if (!destination_.IsValid()) return OpenError;
  flavour_ = flavour;
  if (!Lock()) return lockError_ != 0 ? OpenFlagError : OpenBusy;

  Packet& packet = flavour == FlavourAPkt ? apkt_ : packets_[flavour];
  current_ = &packet;
  // A packet kept open since an earlier message is used as it stands.
  if (packet.file && flavour != FlavourAPkt) return OpenDone;
  ClosePacket(packet);

  packet.path = flavour == FlavourAPkt ? TempPacketName()
                                       : OutboundBaseName(destination_) + PacketExtension(flavour);
  packet.size = 0;
  // Most messages go to a packet that exists already.
  packet.file = files_.Open(packet.path, platform::OpenMode::Existing);
  if (!packet.file && errno == ENOENT) return OpenNew;  // created by the first message
  if (!packet.file) {
    Fail();
    Unlock();
    return OpenError;
  }
  packet.exists = true;
  std::uint64_t size = 0;
  if (!packet.file->Size(&size)) {
    Fail();
    ClosePacket(packet);
    Unlock();
    return OpenError;
  }
  packet.size = static_cast<long long>(size);
  if (size == 0) {
    if (flavour == FlavourAPkt || Cfg.AddToNullPkt) {
      // The empty file is replaced by a whole new packet.
      ClosePacket(packet);
      return OpenNew;
    }
    ClosePacket(packet);
    Unlock();
    return OpenNullPacket;
  }
  if (size < kEmptyPktSize) {
    ClosePacket(packet);
    Unlock();
    return OpenShortPacket;
  }
  return OpenDone;
}

bool PKT::AppendMessage(cMSG& message) {
  SetCheckPoint(kCpPktWrite);
  std::string packed;
  if (!PackMessage(message, &packed)) {
    error_ = 0;
    return false;
  }
  packed.append(2, '\0');

  // The local time is looked up once a second, not for every message.
  const std::time_t now = std::time(nullptr);
  if (now != localTimeOf_) {
    localtime_r(&now, &localTime_);
    localTimeOf_ = now;
  }
  const std::string password = PasswordFor(destination_).value_or(std::string());
  unsigned char header[kPktHeaderSize];
  EncodePktHeader(MakePktHeader(ChooseAka(destination_), destination_, localTime_,
                                password.empty() ? nullptr : password.c_str()),
                  header);
  Packet& packet = *current_;
  if (recorder_ != nullptr) {
    const AppendPlan plan{packet.path, packet.file ? packet.size : 0,
                          packet.file ? packet.size - 2 : static_cast<long long>(kPktHeaderSize),
                          packed};
    if (!recorder_->BeforeAppend(plan)) return Fail();
  }
  return packet.file ? AppendToPacket(packet, header, packed)
                     : CreatePacket(packet, header, packed);
}

bool PKT::CreatePacket(Packet& packet, const unsigned char* header, const std::string& packed) {
  // Written whole under a temporary name, then renamed: a killed run leaves
  // a temporary file at most, never a packet without its end.
  const std::string temp = packet.path + kOutboundTempSuffix;
  // One that a stopped run left is replaced: the flag is ours now.
  std::unique_ptr<platform::File> file = platform::CreateAnew(files_, temp);
  if (!file) return Fail();
  std::string bytes(reinterpret_cast<const char*>(header), kPktHeaderSize);
  bytes += packed;
  if (!file->WriteAt(0, bytes.data(), bytes.size()) || !files_.Rename(temp, packet.path)) {
    Fail();
    file.reset();
    files_.Remove(temp);
    return false;
  }
  packet.file = std::move(file);
  packet.size = static_cast<long long>(bytes.size());
  packet.exists = true;
  packet.createdNow = true;
  std::memcpy(packet.header.data(), header, kPktHeaderSize);
  packet.headerPending = false;
  return true;
}

bool PKT::AppendToPacket(Packet& packet, const unsigned char* header, const std::string& packed) {
  // The message goes behind the old end word first, so the packet ends
  // where it did until the old end word becomes the message's first two
  // bytes in one small write. A packet is readable up to its last whole
  // message at every moment. The new header is written when the packet is
  // closed.
  const long long old_size = packet.size;
  const auto at = static_cast<std::uint64_t>(old_size);
  if (!packet.file->WriteAt(at, packed.data() + 2, packed.size() - 2) ||
      !packet.file->WriteAt(at - 2, packed.data(), 2)) {
    Fail();
    CutBack(old_size);
    return false;
  }
  packet.size = old_size + static_cast<long long>(packed.size()) - 2;
  packet.createdNow = false;
  std::memcpy(packet.header.data(), header, kPktHeaderSize);
  packet.headerPending = true;
  return true;
}

void PKT::CutBack(long long old_size) {
  Packet& packet = *current_;
  if (packet.createdNow) {
    ClosePacket(packet);
    files_.Remove(packet.path);
    return;
  }
  if (!packet.file) return;
  const auto size = static_cast<std::uint64_t>(old_size);
  if (packet.file->Truncate(size) && size >= 2)
    packet.file->WriteAt(size - 2, kEndWord, sizeof kEndWord);
  packet.size = old_size;
}

OpenResult PKT::WriteMessage(cMSG& message, Flavour flavour) {
  error_ = 0;
  if (!destination_.IsValid()) {
    Close();
    return OpenError;
  }
  if (!Lock()) return lockError_ != 0 ? OpenFlagError : OpenBusy;
  WriteScope scope(*this);

  const bool attached = message.Has(cMSG::Att);
  const bool separate = attached && HasAPktDir();
  if (separate) {
    SetCheckPoint(kCpPktFlow);
    if (!flows_->Load(destination_, flavour)) return OpenFlowError;
    AttachesToFlow(message, *flows_);
  }
  const OpenResult opened = OpenPacket(separate ? FlavourAPkt : flavour);
  if (opened != OpenDone && opened != OpenNew) return opened;
  flavour_ = flavour;

  const long long old_size = current_->size;
  if (!AppendMessage(message)) return OpenError;
  scope.Appended(old_size);

  if (separate) {
    // The separate packet is sent and deleted by the mailer: it is closed
    // now and listed in the flow file.
    const std::string path = current_->path;
    scope.SeparatePacket(path);
    if (!ClosePacket(*current_)) return OpenError;
    SetCheckPoint(kCpPktFlow);
    flows_->Add(FlowLine("^", path));
    if (!flows_->Save(destination_, flavour_)) return OpenFlowError;
  } else if (attached) {
    // Should the flow file fail, the message comes out of the packet again,
    // so routing it once more later does not send it twice.
    SetCheckPoint(kCpPktFlow);
    if (!flows_->Load(destination_, flavour)) return OpenFlowError;
    AttachesToFlow(message, *flows_);
    if (!flows_->Save(destination_, flavour)) return OpenFlowError;
  }
  if (!keepOpen_) {
    const bool created = current_->createdNow;
    if (!ClosePacket(*current_)) {
      // The message stays in its base; a packet made for it alone goes, so
      // that it is not sent twice.
      if (created) files_.Remove(current_->path);
      return OpenError;
    }
  }
  scope.Commit();
  return OpenDone;
}

OpenResult PKT::Poll(Flavour flavour) {
  SetCheckPoint(kCpPktPoll);
  if (!destination_.IsValid()) {
    Close();
    return OpenError;
  }
  const std::string path = FlowPathFor(destination_, flavour);
  if (!Lock()) return lockError_ != 0 ? OpenFlagError : OpenBusy;
  // An existing flow file stays as it is, but it must be one we can write.
  std::unique_ptr<platform::File> flow = files_.Open(path, platform::OpenMode::CreateNew);
  if (!flow && errno == EEXIST) flow = files_.Open(path, platform::OpenMode::Existing);
  if (!flow) {
    const int error = errno;
    error_ = error;
    Close();
    Log.Start(105) << "PKT.Poll: Unbale to create/open '" << path << "', Errno: " << error << '\n';
    return OpenError;
  }
  flow.reset();
  Close();
  return OpenDone;
}
