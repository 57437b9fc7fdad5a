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

/// Sets (or, with nullopt, unsets) one variable and puts the old state back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    set(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { set(old_); }
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

/// The six settings variables unset, so that the process's own environment cannot leak in.
class CleanSettingsEnv {
 public:
  CleanSettingsEnv()
      : a_("CONFIGHOME", std::nullopt),
        b_("HOSTSDIRECTORY", std::nullopt),
        c_("LOGSDIRECTORY", std::nullopt),
        d_("CONFIGDIRECTORY", std::nullopt),
        e_("LOGLEVEL", std::nullopt),
        f_("LOGFILE", std::nullopt) {}

 private:
  ScopedEnv a_, b_, c_, d_, e_, f_;
};

}  // namespace settings_test
