// The floor of the routing benchmark: the least work any router must do on
// a *.MSG base. Lists the directory once, takes the messages in number order
// (the order the routers take them in), reads each message file once,
// appends its bytes to one file per destination node (kept open), and
// unlinks it. No parsing beyond the destination in the stored header, no
// packet format, no flags.
//
// Usage: route_floor MSG_DIR OUT_DIR
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: route_floor MSG_DIR OUT_DIR\n");
    return 2;
  }
  const std::string in = argv[1], out = argv[2];
  DIR* dir = opendir(in.c_str());
  if (dir == nullptr) return 1;
  std::vector<std::pair<unsigned long, std::string>> names;
  while (dirent* e = readdir(dir)) {
    const std::size_t n = std::strlen(e->d_name);
    if (n > 4 && std::strcmp(e->d_name + n - 4, ".msg") == 0)
      names.emplace_back(std::strtoul(e->d_name, nullptr, 10), e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());

  std::map<unsigned, int> dests;
  std::vector<char> buf(1 << 20);
  long routed = 0;
  for (const auto& [number, name] : names) {
    const std::string path = in + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) continue;
    const ssize_t size = read(fd, buf.data(), buf.size());
    close(fd);
    if (size < 190) continue;
    auto word = [&](int at) {
      return static_cast<unsigned>(static_cast<unsigned char>(buf[at]) |
                                   static_cast<unsigned char>(buf[at + 1]) << 8);
    };
    const unsigned key = word(174) << 16 | word(166);  // destination net, node
    int& out_fd = dests[key];
    if (out_fd == 0) {
      char file[32];
      std::snprintf(file, sizeof file, "/%08x.out", key);
      out_fd = open((out + file).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
      if (out_fd < 0) return 1;
    }
    if (write(out_fd, buf.data(), static_cast<std::size_t>(size)) != size) return 1;
    unlink(path.c_str());
    ++routed;
  }
  for (auto& d : dests) close(d.second);
  std::printf("%ld routed to %zu files\n", routed, dests.size());
  return 0;
}
