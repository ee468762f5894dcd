#include "outbound/pkt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "msgbase/packet_format.h"
#include "outbound/attach_flow.h"
#include "outbound/busy_flag.h"
#include "outbound/flow_list.h"
#include "outbound/outbound_name.h"
#include "outbound/outbound_settings.h"
#include "platform/file_system.h"
#include "run/check_point.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/settings.h"

namespace {

inline constexpr int kCpPktLock = 901;
inline constexpr int kCpPktOpen = 902;
inline constexpr int kCpPktWrite = 903;
inline constexpr int kCpPktFlow = 904;
inline constexpr int kCpPktPoll = 905;

bool WriteAllAt(int fd, const void* data, std::size_t size, off_t offset) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = pwrite(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

PKT::PKT() {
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

bool PKT::Lock() {
  if (busyFlag_) return true;
  SetCheckPoint(kCpPktLock);
  std::string flag;
  if (!TakeBusyFlag(OutboundBaseName(destination_), &flag)) return false;
  busyFlag_ = flag;
  return true;
}

void PKT::Unlock() {
  if (!busyFlag_) return;
  DropBusyFlag(*busyFlag_);
  busyFlag_.reset();
}

void PKT::Close() {
  ClosePacketFile();
  Unlock();
  destination_.Clear();
}

bool PKT::ClosePacketFile() {
  if (fd_ < 0) return true;
  const int rc = ::close(fd_);
  fd_ = -1;
  createdPacket_ = false;
  return rc == 0;
}

void PKT::DiscardPacket() {
  const bool remove = createdPacket_;
  ClosePacketFile();
  if (remove) std::remove(packetPath_.c_str());
}

OpenResult PKT::OpenPacket(Flavour flavour) {
  SetCheckPoint(kCpPktOpen);
  if (!destination_.IsValid()) return OpenError;
  flavour_ = flavour;
  if (!Lock()) return OpenBusy;
  ClosePacketFile();

  packetPath_ = flavour == FlavourAPkt ? TempPacketName()
                                       : OutboundBaseName(destination_) + PacketExtension(flavour);
  // Most messages go to a packet that exists already.
  fd_ = ::open(packetPath_.c_str(), O_RDWR);
  if (fd_ < 0 && errno == ENOENT) {
    fd_ = ::open(packetPath_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd_ >= 0) {
      createdPacket_ = true;
      packetSize_ = 0;
      return OpenNew;
    }
  }
  if (fd_ < 0) {
    Unlock();
    return OpenError;
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    ClosePacketFile();
    Unlock();
    return OpenError;
  }
  packetSize_ = st.st_size;
  if (st.st_size == 0) {
    if (flavour == FlavourAPkt || Cfg.AddToNullPkt) return OpenNew;
    ClosePacketFile();
    Unlock();
    return OpenNullPacket;
  }
  if (st.st_size < static_cast<off_t>(kEmptyPktSize)) {
    ClosePacketFile();
    Unlock();
    return OpenShortPacket;
  }
  return OpenDone;
}

bool PKT::AppendMessage(cMSG& message, bool existing) {
  SetCheckPoint(kCpPktWrite);
  std::string packed;
  if (!PackMessage(message, &packed)) return false;
  packed.append(2, '\0');

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string password = PasswordFor(destination_).value_or(std::string());
  unsigned char header[kPktHeaderSize];
  EncodePktHeader(MakePktHeader(ChooseAka(destination_), destination_, local,
                                password.empty() ? nullptr : password.c_str()),
                  header);

  if (!existing) {
    if (WriteAllAt(fd_, header, sizeof header, 0) &&
        WriteAllAt(fd_, packed.data(), packed.size(), kPktHeaderSize)) {
      return true;
    }
    if (ftruncate(fd_, 0) != 0) { /* the file goes or stays empty either way */
    }
    return false;
  }

  // The message goes over the end word first; the header follows only when
  // the message is in. After a failure the packet is cut back to its old
  // size and gets its end word again, so the messages already in it stay
  // readable.
  const off_t end = packetSize_ - 2;
  if (WriteAllAt(fd_, packed.data(), packed.size(), end) &&
      WriteAllAt(fd_, header, sizeof header, 0)) {
    return true;
  }
  CutBack();
  return false;
}

void PKT::CutBack() {
  if (createdPacket_) {
    DiscardPacket();
    return;
  }
  static const char kEndWord[2] = {0, 0};
  if (ftruncate(fd_, packetSize_) == 0 && packetSize_ >= 2)
    WriteAllAt(fd_, kEndWord, sizeof kEndWord, packetSize_ - 2);
}

OpenResult PKT::WriteMessage(cMSG& message, Flavour flavour) {
  if (!destination_.IsValid()) {
    Close();
    return OpenError;
  }
  if (!Lock()) return OpenBusy;

  const bool attached = message.Has(cMSG::Att);
  const bool separate = attached && HasAPktDir();
  OpenResult opened;
  if (separate) {
    SetCheckPoint(kCpPktFlow);
    if (!FlowList::Load(destination_, flavour)) {
      Close();
      return OpenFlowError;
    }
    AttachesToFlow(message);
    opened = OpenPacket(FlavourAPkt);
    if (opened != OpenDone && opened != OpenNew) {
      FlowList::Drop();
      Close();
      return opened;
    }
    flavour_ = flavour;
  } else {
    opened = OpenPacket(flavour);
    if (opened != OpenDone && opened != OpenNew) {
      Close();
      return opened;
    }
  }

  if (!AppendMessage(message, opened == OpenDone)) {
    if (separate) FlowList::Drop();
    DiscardPacket();
    Close();
    return OpenError;
  }
  if (attached && !separate) {
    // The packet stays open until the files are listed: should the flow
    // file fail, the message comes out of the packet again, so routing it
    // once more later does not send it twice.
    SetCheckPoint(kCpPktFlow);
    bool listed = FlowList::Load(destination_, flavour);
    if (listed) {
      AttachesToFlow(message);
      listed = FlowList::Save(destination_, flavour);
    }
    if (!listed) {
      FlowList::Drop();
      CutBack();
      Close();
      return OpenFlowError;
    }
  }
  const bool created = createdPacket_;
  if (!ClosePacketFile()) {
    // The message stays in its base; a packet made for it alone goes, so
    // that it is not sent twice.
    if (created) std::remove(packetPath_.c_str());
    if (separate) FlowList::Drop();
    Close();
    return OpenError;
  }

  if (separate) {
    SetCheckPoint(kCpPktFlow);
    FlowList::Add("^" + packetPath_);
    if (!FlowList::Save(destination_, flavour_)) {
      // Listed nowhere, the separate packet would never be sent.
      std::remove(packetPath_.c_str());
      Close();
      return OpenFlowError;
    }
  }
  Close();
  return OpenDone;
}

OpenResult PKT::Poll(Flavour flavour) {
  SetCheckPoint(kCpPktPoll);
  if (!destination_.IsValid()) {
    Close();
    return OpenError;
  }
  const std::string path = FlowPathFor(destination_, flavour);
  if (!Lock()) return OpenBusy;
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) {
    const int error = errno;
    Close();
    Log.Start(105) << "PKT.Poll: Unbale to create/open '" << path << "', Errno: " << error << '\n';
    return OpenError;
  }
  const bool closed = std::fclose(f) == 0;
  Close();
  return closed ? OpenDone : OpenError;
}
