#pragma once
// Scratch directories, files and environment variables for store tests, each undone when the
// test ends.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "scoped_env.h"

namespace settings_test {

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/settings-test-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using ScopedEnv = testing_support::ScopedEnv;

/// The six settings variables unset, so that the process's own environment cannot leak in.
class CleanSettingsEnv {
 public:
  CleanSettingsEnv() {
    for (const char* name : {"CONFIGHOME", "HOSTSDIRECTORY", "LOGSDIRECTORY", "CONFIGDIRECTORY",
                             "LOGLEVEL", "LOGFILE"}) {
      env_.set(name, std::nullopt);
    }
  }

 private:
  ScopedEnv env_;
};

}  // namespace settings_test
