// Runs the peer lab's scripts from interop tests.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "support/file_util.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

struct ScriptResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a peer script with /bin/sh; stdout is kept, stderr goes to a file of
// the temporary directory and is shown when a check fails.
inline ScriptResult RunPeer(const TempDir& tmp, const std::string& script,
                            const std::vector<std::string>& args) {
  std::string cmd = platform::ShellQuote(SharedDir() + "/peers/" + script);
  for (const std::string& a : args) cmd += " " + platform::ShellQuote(a);
  std::string err_name = script;
  err_name += ".err";
  const std::string err_path = tmp / err_name;
  cmd += " 2>" + platform::ShellQuote(err_path);
  ScriptResult r;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = ReadFile(err_path);
  return r;
}

inline std::string Describe(const ScriptResult& r) {
  return "exit " + std::to_string(r.status) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err +
         (r.status == 2 ? "\n(exit 2: usage or set-up error, e.g. the crashmail package could "
                          "not be installed; these tests need root and apt)"
                        : "");
}

// Subjects of a Squish ('$') or JAM ('@') area as the independent dumper
// reads them; its complaints (a failed run, "BAD" lines) go to *problems.
inline std::vector<std::string> PeerAreaSubjects(const TempDir& tmp, char kind,
                                                 const std::string& path, std::string* problems) {
  std::vector<std::string> out;
  const bool squish = kind == '$';
  ScriptResult r = RunPeer(tmp, squish ? "sqdump.py" : "jamdump.py",
                           squish ? std::vector<std::string>{path}
                                  : std::vector<std::string>{"--brief", path});
  if (r.status != 0) *problems += Describe(r);
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (squish && line.rfind("BAD ", 0) == 0) *problems += line + "\n";
    if (squish && std::regex_search(line, m, std::regex(R"(^MSG .* subj="([^"]*)\")")))
      out.push_back(m[1]);
    if (!squish && std::regex_search(line, m, std::regex(R"(\t([^\t]*)$)"))) out.push_back(m[1]);
  }
  return out;
}
