// Start-up of the nodelist set: deciding whether the index is current,
// compiling it, and loading it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "nodelist/index_tree.h"
#include "nodelist/node_lists.h"
#include "nodelist/node_lists_state.h"
#include "nodelist/nodelist_compiler.h"
#include "platform/file_system.h"
#include "platform/text_file.h"
#include "run/check_point.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/run_mode.h"

namespace {

long HeaderSize(std::size_t count) {
  return 8 + static_cast<long>(sizeof(NodelistInfo) * count);
}

void LogRecord(const NodelistInfo& info) {
  Log.Start(105) << "NName : " << info.NName << '\n';
  Log.Start(105) << "NTime : " << info.NTime << '\n';
  Log.Start(105) << "Zone  : " << info.Zone << '\n';
}

// A new index is written beside the old one under a unique name and renamed
// over it only when complete, so a failed or interrupted compile, or two runs
// compiling at once, never leave a partial or mixed index behind.
class IndexWriter {
 public:
  explicit IndexWriter(const std::string& index_name) : temp_(index_name + ".XXXXXX") {}
  ~IndexWriter() {
    if (file_) std::fclose(file_);
    if (!temp_.empty() && created_) std::remove(temp_.c_str());
  }

  bool Create() {
    int fd = mkstemp(temp_.data());
    if (fd < 0) return false;
    created_ = true;
    // The permissions a plain create would give.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "w+b");
    if (file_ == nullptr) close(fd);
    return file_ != nullptr;
  }

  std::FILE* file() const { return file_; }

  // Flushes the new index to the disk and puts it in place of the old.
  bool Commit(const std::string& index_name) {
    bool written = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    written = std::fclose(file_) == 0 && written;
    file_ = nullptr;
    if (!written) {
      Log.Start(100) << "Unable to write index file." << '\n';
      return false;
    }
    if (std::rename(temp_.c_str(), index_name.c_str()) != 0) {
      Log.Start(100) << "Unable to replace index file '" << index_name << "'." << '\n';
      return false;
    }
    created_ = false;
    return true;
  }

 private:
  std::string temp_;
  std::FILE* file_ = nullptr;
  bool created_ = false;
};

}  // namespace

void CheckNodelistAge(const NodelistInfo& info, bool verbose) {
  if (NodelistCfg.MaxNodelistAge < 0 || !NodelistCfg.CheckExistence) return;
  std::int64_t now = std::time(nullptr);
  std::int64_t age = now - info.NTime;
  if (age <= NodelistCfg.MaxNodelistAge) return;
  Log.Start(102) << "Nodelist '" << info.NName << "' too old." << '\n';
  Log.Start(102) << "Checking existance in nodelists turned off." << '\n';
  NodelistCfg.CheckExistence = false;
  if (verbose) {
    Log.Start(105) << "Time  : " << static_cast<long long>(now) << '\n';
    Log.Start(105) << "NTime : " << info.NTime << '\n';
  }
  Log.Start(105) << "Age   : " << static_cast<long long>(age) << '\n';
  Log.Start(105) << "MaxAge: " << static_cast<long long>(NodelistCfg.MaxNodelistAge) << '\n';
}

bool NodeLists::CompileNeed() {
  SetCheckPoint(kCpNodelistCompileNeed);
  const std::string& name = NodeListsData.indexName;
  const std::vector<NodelistInfo>& configured = NodeListsData.nodelists;
  if (!platform::FileExists(name)) {
    Log.Start(102) << "Index file not found. Create new index file." << '\n';
    return true;
  }
  platform::FilePtr file = platform::OpenRegularFile(name, "r+b");
  if (!file) {
    Log.Start(100) << "Unable to open index file." << '\n';
    return true;
  }
  std::uint32_t signature = 0;
  if (std::fread(&signature, sizeof signature, 1, file.get()) != 1) {
    Log.Start(100) << "Error reading index file." << '\n';
    return true;
  }
  if (signature != IndexSignature) {
    Log.Start(100) << "Index file from old version of Velkor. Recompile need." << '\n';
    return true;
  }
  std::int32_t count = 0;
  if (std::fread(&count, sizeof count, 1, file.get()) != 1) {
    Log.Start(100) << "Error reading index file." << '\n';
    return true;
  }
  if (count != static_cast<std::int32_t>(configured.size())) {
    Log.Start(102) << "Some nodelists is changed. Recompile need." << '\n';
    return true;
  }
  for (const NodelistInfo& want : configured) {
    NodelistInfo have;
    if (std::fread(&have, sizeof have, 1, file.get()) != 1) {
      Log.Start(100) << "Error reading index file." << '\n';
      return true;
    }
    CheckNodelistAge(want, true);
    if (std::memcmp(&have, &want, sizeof have) != 0) {
      Log.Start(105) << "NodeLists::CompileNeed. memcmp failed. Nodelist changed." << '\n';
      Log.Start(105) << "--Information should be:" << '\n';
      LogRecord(want);
      Log.Start(105) << "--Information in index file:" << '\n';
      have.NName[sizeof have.NName - 1] = '\0';
      LogRecord(have);
      Log.Start(102) << "Some nodelists is changed. Recompile need." << '\n';
      return true;
    }
  }
  return false;
}

// Compiles every nodelist into the open, empty file.
static bool CompileInto(std::FILE* file) {
  SetCheckPoint(kCpNodelistCompile);
  const std::vector<NodelistInfo>& configured = NodeListsData.nodelists;
  std::vector<char> header(HeaderSize(configured.size()), 0);
  if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
    Log.Start(100) << "Unable to write temporary header to index file." << '\n';
    return false;
  }
  {
    NodelistCompiler compiler;
    for (const NodelistInfo& info : configured)
      if (!compiler.CompileNodelist(info)) return false;
    if (!compiler.WriteIndexTree(file)) return false;
  }
  SetCheckPoint(kCpNodelistCompile);
  if (std::fseek(file, 0, SEEK_SET) != 0) {
    Log.Start(100) << "Unable to set pointer to begin of index file." << '\n';
    return false;
  }
  std::uint32_t signature = IndexSignature;
  if (std::fwrite(&signature, sizeof signature, 1, file) != 1) {
    Log.Start(100) << "Unable to write signature to index file." << '\n';
    return false;
  }
  std::int32_t count = static_cast<std::int32_t>(configured.size());
  if (std::fwrite(&count, sizeof count, 1, file) != 1) {
    Log.Start(100) << "Unable to write Nodelist counter to index file." << '\n';
    return false;
  }
  for (const NodelistInfo& info : configured) {
    CheckNodelistAge(info, false);
    if (std::fwrite(&info, sizeof info, 1, file) != 1) {
      Log.Start(100) << "Unable to write Nodelist information to index file." << '\n';
      return false;
    }
  }
  return true;
}

// Compiles every nodelist into a new index file.
static bool CompileIndex() {
  IndexWriter writer(NodeListsData.indexName);
  if (!writer.Create()) {
    Log.Start(100) << "Unable to create index file." << '\n';
    return false;
  }
  return CompileInto(writer.file()) && writer.Commit(NodeListsData.indexName);
}

// Reads the tree of an index file into the loaded index.
static bool ReadTree(std::FILE* file) {
  if (std::fseek(file, HeaderSize(NodeListsData.nodelists.size()), SEEK_SET) != 0) {
    Log.Start(100) << "Unable to seek in index file." << '\n';
    return false;
  }
  auto tree = std::make_unique<IndexTree>();
  if (!ReadIndexTree(file, tree.get())) {
    Log.Start(100) << "Unable to load index file." << '\n';
    return false;
  }
  NodeListsData.index = std::move(tree);
  return true;
}

// A read-only run leaves the index file as it is: an index that needs
// rebuilding is compiled into an anonymous temporary file that vanishes
// when it is closed, and loaded from there.
static bool CompileWithoutIndexFile() {
  WouldChange("rebuild index file " + NodeListsData.indexName);
  platform::FilePtr file(std::tmpfile());
  if (!file) {
    Log.Start(100) << "Unable to create index file." << '\n';
    return false;
  }
  return CompileInto(file.get()) && ReadTree(file.get());
}

// Compiles when needed, then reads the tree.
static bool LoadIndex() {
  SetCheckPoint(kCpNodelistLoad);
  if (NodeListsData.nodelists.empty()) return true;
  if (NodeLists::CompileNeed()) {
    if (ReadOnlyRun()) return CompileWithoutIndexFile();
    if (!NodeLists::Compile()) return false;
  }
  SetCheckPoint(kCpNodelistLoad);
  platform::FilePtr file = platform::OpenRegularFile(NodeListsData.indexName, "rb");
  if (!file) {
    Log.Start(100) << "Unable to open index file." << '\n';
    return false;
  }
  return ReadTree(file.get());
}

// Memory exhaustion while building or loading a tree ends the run through
// the common out-of-memory exit.
bool NodeLists::Compile() {
  try {
    return CompileIndex();
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
}

bool NodeLists::Load() {
  try {
    return LoadIndex();
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
}
