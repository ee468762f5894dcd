/*
 * Wraps a real platform::FileSystem so that each call that changes a file goes through Attempt,
 * which numbers it, journals it and fails the one chosen by FailWrite. Opened files come back
 * wrapped in FaultyFile, whose changing calls report to the owner before reaching the real file.
 * AttemptWrite adds torn writes and records each write's span for PageCuts.
 */
#include "support/faulty_file_system.h"

#include <unistd.h>

#include <cerrno>

namespace {

// A path with no slash is returned whole.
std::string NameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An open file whose writes pass the owner's count first.
class FaultyFile : public platform::File {
 public:
  FaultyFile(FaultyFileSystem& fs, std::unique_ptr<platform::File> real, std::string name)
      : fs_(fs), real_(std::move(real)), name_(std::move(name)) {}
  bool ReadAt(std::uint64_t offset, void* out, std::size_t n) const override {
    return real_->ReadAt(offset, out, n);
  }
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    // On success AttemptWrite has only counted the write, so the full write follows; on failure
    // the && skips it, leaving at most the torn prefix in the file.
    return fs_.AttemptWrite(name_, offset, n,
                            [&](std::size_t keep) { return real_->WriteAt(offset, data, keep); }) &&
           real_->WriteAt(offset, data, n);
  }
  bool Size(std::uint64_t* size) const override { return real_->Size(size); }
  bool Truncate(std::uint64_t size) override {
    return fs_.Attempt("truncate " + name_ + "@" + std::to_string(size)) &&
           real_->Truncate(size);
  }
  bool Sync() override { return real_->Sync(); }
  bool TryLockByteZero() override { return real_->TryLockByteZero(); }
  void UnlockByteZero() override { real_->UnlockByteZero(); }
  // Counted as a write: the file grows to its mapped size.
  bool MapForWriting(std::uint64_t size) override {
    return fs_.Attempt("map " + name_ + "+" + std::to_string(size)) && real_->MapForWriting(size);
  }

 private:
  FaultyFileSystem& fs_;
  std::unique_ptr<platform::File> real_;
  std::string name_;
};

}  // namespace

bool FaultyFileSystem::AttemptWrite(const std::string& name, std::uint64_t offset, std::size_t n,
                                    const std::function<bool(std::size_t)>& write_part) {
  std::string what = "write " + name + "@" + std::to_string(offset) + "+" + std::to_string(n);
  // A write tears only when it is the chosen one and keep lies strictly between 0 and n. With n =
  // 4096, keep 100 tears, while keep 0 or 4096 gives a plain failure.
  const bool torn = writes_ == fail_at_ && keep_ != 0 && keep_ < n;
  if (torn) {
    what += "  (torn after " + std::to_string(keep_) + " bytes)";
    if (!write_part(keep_)) what += "  (its first part failed too)";
  }
  // The index is taken before Attempt, which advances writes_ and appends an empty Span, so this
  // write's slot can be filled with its offset and size.
  const int index = writes_;
  const bool done = Attempt(what);
  spans_[static_cast<std::size_t>(index)] = Span{offset, n};
  return done;
}

std::vector<std::size_t> FaultyFileSystem::PageCuts(int n) const {
  std::vector<std::size_t> cuts;
  if (n < 0 || static_cast<std::size_t>(n) >= spans_.size()) return cuts;
  const Span& s = spans_[static_cast<std::size_t>(n)];
  // Cuts start at the first page boundary after the offset, so a write that begins on a boundary
  // gets no cut there. A write of 9000 bytes at 4000 crosses 4096, 8192 and 12288, which gives
  // cuts 96, 4192 and 8288.
  for (std::uint64_t at = (s.offset / kPage + 1) * kPage; at < s.offset + s.size; at += kPage)
    cuts.push_back(static_cast<std::size_t>(at - s.offset));
  return cuts;
}

bool FaultyFileSystem::Attempt(const std::string& what) {
  const int n = writes_++;
  spans_.emplace_back();
  // Under After::Stop, once any write has failed every later one fails too; under GoOn only the
  // chosen index fails.
  const bool fails = n == fail_at_ || (failed_ && after_ == After::Stop);
  journal_.push_back(what + (fails ? "  (failed)" : ""));
  if (!fails) return true;
  // The process ends here, before errno or failed_ is set, as a kill would end it.
  if (after_ == After::Exit) _exit(kExitStatus);
  failed_ = true;
  errno = error_;
  return false;
}

std::string FaultyFileSystem::JournalText() const {
  std::string out;
  for (std::size_t i = 0; i < journal_.size(); ++i)
    out += std::to_string(i) + ": " + journal_[i] + "\n";
  return out;
}

std::unique_ptr<platform::File> FaultyFileSystem::Open(const std::string& path,
                                                       platform::OpenMode how, unsigned mode) {
  // Only a creating open counts as a write, and a failed one never reaches the real file system.
  if (how != platform::OpenMode::Existing && !Attempt("create " + NameOf(path))) return nullptr;
  auto real = real_.Open(path, how, mode);
  if (!real) return nullptr;
  return std::make_unique<FaultyFile>(*this, std::move(real), NameOf(path));
}

bool FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  return Attempt("rename " + NameOf(from) + " " + NameOf(to)) && real_.Rename(from, to);
}

bool FaultyFileSystem::Remove(const std::string& path) {
  return Attempt("remove " + NameOf(path)) && real_.Remove(path);
}

bool FaultyFileSystem::SyncFileSystems(const std::vector<std::string>& dirs) {
  ++syncs_;
  return real_.SyncFileSystems(dirs);
}

bool FaultyFileSystem::Link(const std::string& existing, const std::string& new_name) {
  return Attempt("link " + NameOf(existing) + " " + NameOf(new_name)) &&
         real_.Link(existing, new_name);
}
