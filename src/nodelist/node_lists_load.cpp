// Start-up of the nodelist set: deciding whether the index is current,
// compiling it, and loading it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "nodelist/index_tree.h"
#include "nodelist/node_lists.h"
#include "nodelist/node_lists_state.h"
#include "nodelist/nodelist_compiler.h"
#include "platform/file_system.h"
#include "platform/file_system_seam.h"
#include "platform/text_file.h"
#include "run/check_point.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/run_mode.h"
#include "run/stale_temporary.h"

namespace {

long HeaderSize(std::size_t count) {
  return 8 + static_cast<long>(sizeof(NodelistInfo) * count);
}

void LogRecord(const NodelistInfo& info) {
  Log.Start(105) << "NName : " << info.NName << '\n';
  Log.Start(105) << "NTime : " << info.NTime << '\n';
  Log.Start(105) << "Zone  : " << info.Zone << '\n';
}

// A new index is compiled into an anonymous file, then written beside the
// old one under a name of this process and renamed over it only when
// complete, so a failed or interrupted compile, or two runs compiling at
// once, never leave a partial or mixed index behind.
class IndexWriter {
 public:
  IndexWriter(platform::FileSystem& fs, const std::string& index_name)
      : fs_(fs), temp_(TemporaryNameFor(index_name)) {}
  ~IndexWriter() {
    if (out_) {
      out_.reset();
      fs_.Remove(temp_);
    }
  }

  bool Create() {
    // A file a dead run of the same process number left there is no index.
    fs_.Remove(temp_);
    out_ = fs_.Open(temp_, platform::OpenMode::CreateNew);
    if (!out_) return false;
    file_ = platform::OpenScratchFile();
    return file_ != nullptr;
  }

  std::FILE* file() const { return file_.get(); }

  // Puts the new index in place of the old, synced to the disk first.
  bool Commit(const std::string& index_name) {
    std::string bytes;
    bool written = std::fflush(file_.get()) == 0 && std::fseek(file_.get(), 0, SEEK_END) == 0;
    const long size = written ? std::ftell(file_.get()) : -1;
    written = size >= 0 && std::fseek(file_.get(), 0, SEEK_SET) == 0;
    if (written) {
      bytes.resize(static_cast<std::size_t>(size));
      written = std::fread(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size();
    }
    written = written && out_->WriteAt(0, bytes.data(), bytes.size()) && out_->Sync();
    if (!written) {
      Log.Start(100) << "Unable to write index file." << '\n';
      return false;
    }
    out_.reset();
    if (!fs_.Rename(temp_, index_name)) {
      Log.Start(100) << "Unable to replace index file '" << index_name << "'." << '\n';
      fs_.Remove(temp_);
      return false;
    }
    return true;
  }

 private:
  platform::FileSystem& fs_;
  std::string temp_;
  std::unique_ptr<platform::File> out_;  // the new index under its temporary name
  platform::FilePtr file_;               // where it is compiled
};

}  // namespace

void CheckNodelistAge(const NodelistInfo& info, bool verbose) {
  if (NodelistCfg.MaxNodelistAge < 0 || !NodelistCfg.CheckExistence) return;
  std::int64_t now = std::time(nullptr);
  std::int64_t age = now - info.NTime;
  if (age <= NodelistCfg.MaxNodelistAge) return;
  // Every address counts as listed from here on: a quiet run shows it.
  Log.StartAttention(102) << "Nodelist '" << info.NName << "' too old." << '\n';
  Log.StartAttention(102) << "Checking existance in nodelists turned off." << '\n';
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
static bool CompileIndex(platform::FileSystem& fs) {
  IndexWriter writer(fs, NodeListsData.indexName);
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
  platform::FilePtr file = platform::OpenScratchFile();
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
bool NodeLists::Compile(platform::FileSystem& fs) {
  try {
    return CompileIndex(fs);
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
