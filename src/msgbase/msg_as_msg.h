// A directory of numbered message files (1.msg, 2.MSG, ...), each holding
// the 190-byte stored-message header followed by the message text. File
// names are found in any letter case and each file keeps its real name; new
// files are written as "N.msg".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/msg_base.h"
#include "platform/directory_watch.h"
#include "platform/file_system.h"
#include "platform/file_system_seam.h"

// Size of the stored-message header in front of the text.
inline constexpr long kMsgHeaderSize = 190;

class MSGASMSG : public MsgBase {
 public:
  // Messages are written, rewritten, removed and renamed through fs.
  explicit MSGASMSG(platform::FileSystem& fs = platform::RealFileSystem()) : fs_(fs) {}
  ~MSGASMSG() override { Reset(); }

  WalkResult Rewind() override;
  int Set(const std::string& name, SetPurpose purpose) override;
  WalkResult Next() override;
  void FreezeWalk() override { walkEnd_ = maxNumber_; }
  // Takes the bytes ReadHeader read of the current message, when it did.
  ReadResult ReadMsg(cMSG& msg) override;
  // Reads the whole file, as ReadMsg does, but decodes only the header.
  bool ReadHeader(cMSG& msg, bool with_date) override;
  int RewriteMsg(cMSG& msg) override;
  int DeleteMsg() override;
  bool HasCurrent() override { return present_.count(current_) != 0; }
  int WriteNewMsg(cMSG& msg) override;
  std::uint32_t LastWrittenNumber() override { return lastWritten_; }
  int DeleteMsgNumber(std::uint32_t number) override;
  void Reset() override;
  std::unique_ptr<RawMsg> ReadRawMsg() override;
  int WriteRawMsg(const RawMsg& raw) override;
  std::string MsgName() override;
  std::string MessageFile() override;
  std::string BaseName() override;
  int Renumber() override;
  int CheckWritable() override { return 1; }
  int CheckScannable() override { return 1; }
  int Open() override { return 1; }
  void Close() override {}
  std::string LastProblem() override { return problem_; }

  // Number of the current message; 0 when there is none.
  std::uint32_t Current() const { return current_; }
  std::uint32_t MsgNumber() override { return current_; }
  bool MessageFileIdentity(platform::FileIdentity* id) override;
  std::uint32_t MaxNumber() const { return maxNumber_; }

 private:
  // Path of message n: its real name when listed, else "n.msg".
  std::string PathOf(std::uint32_t n) const;
  // True when a file of number n exists in any letter case of ".msg".
  bool NumberExists(std::uint32_t n) const;
  void NotePresent(std::uint32_t n, std::string file_name);
  // Records a name found in the directory when it names a message file.
  void NoteListedName(const std::string& name);
  // Brings the numbers present up to date with the files other programs
  // created since the listing; true when they are complete, so that no file
  // need be looked for. The first call starts watching the directory.
  bool ListingIsCurrent();
  // Stores bytes as the file of a new number (never replacing an existing
  // file) and records it; 1, or 0 with errno and nothing left behind.
  int StoreNew(const std::string& bytes);
  // Writes bytes to a new file of that name; false with errno (and the
  // file removed again).
  bool WriteNewFile(const std::string& path, const std::string& bytes);
  // A name of this process in the directory that no listing takes.
  std::string TempName(const char* what) const;
  // Removes the temporaries that a stopped run of ours left in the
  // directory (names as listed); a read-only run leaves them.
  void RemoveStaleTemporaries(const std::vector<std::string>& names) const;
  // Removes the file of number n; 1 when removed or not there.
  int RemoveNumber(std::uint32_t n);

  platform::FileSystem& fs_;
  std::optional<std::string> dir_;  // ends with a separator; nullopt: unbound
  std::uint32_t current_ = 0;
  // The file of message identityOf_ as it was read or last rewritten.
  std::uint32_t identityOf_ = 0;
  platform::FileIdentity identity_;
  // What ReadHeader read of message lookOf_ (0: nothing), for the ReadMsg
  // that may follow it; dropped by every step of the walk and every change
  // of the current message.
  std::uint32_t lookOf_ = 0;
  std::vector<char> look_;
  platform::FileIdentity lookIdentity_;
  std::uint32_t maxNumber_ = 0;
  // Highest number Next may reach (FreezeWalk); nullopt: no limit. New
  // files always get numbers above every known one, so this keeps them out.
  std::optional<std::uint32_t> walkEnd_;
  std::uint32_t lastWritten_ = 0;
  // The numbers present, each with the real file name found (or written).
  std::map<std::uint32_t, std::string> present_;
  // New names in the directory while messages are written into it.
  platform::DirectoryWatch watch_;
  bool watchTried_ = false;
  std::string problem_;  // why the last Rewind failed
};
