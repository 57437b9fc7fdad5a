#pragma once
// The program's settings: every key it registers, each named once beside its default, and the
// one function that registers them. The bootstrap, the file logger and the tests all take the
// keys from here, so that none of them can spell one differently.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "settings/store.h"

namespace cmd {

/// Names of the per-user directory tree, relative to the home directory and to each other.
inline const std::string configHome = ".mirth-lantern";
inline const std::string logsDirectory = "logs";
inline const std::string hostsDirectory = "hosts";
inline const std::string configDirectory = "config";

/// The settings, in the order the bootstrap registers them.
enum class Setting : size_t {
  ConfigHome,
  HostsDirectory,
  LogsDirectory,
  ConfigDirectory,
  LogLevel,
  Logfile,
};

/// One setting: its key as registered and how its default is made. The directory values are
/// relative to the home directory and made of the names above.
struct SettingDefault {
  Setting setting;
  std::string_view key;
  std::string (*value)();
};

/// The settings with their keys and defaults, in registration order; no key is written
/// anywhere else.
inline constexpr std::array<SettingDefault, 6> kSettings{{
    {Setting::ConfigHome, "configHome", [] { return configHome; }},
    {Setting::HostsDirectory, "hostsDirectory", [] { return configHome + "/" + hostsDirectory; }},
    {Setting::LogsDirectory, "logsDirectory", [] { return configHome + "/" + logsDirectory; }},
    {Setting::ConfigDirectory, "configDirectory",
     [] { return configHome + "/" + configDirectory; }},
    {Setting::LogLevel, "logLevel", [] { return std::string("debug"); }},
    {Setting::Logfile, "logfile", [] { return std::string("log"); }},
}};

static_assert(
    [] {
      for (size_t i = 0; i < kSettings.size(); ++i) {
        if (kSettings[i].setting != static_cast<Setting>(i)) return false;
      }
      return true;
    }(),
    "kSettings lists each setting at the position of its enumerator");

/// The key of `setting` as registered (the store matches keys without regard to case).
constexpr std::string_view settingKey(Setting setting) {
  return kSettings[static_cast<size_t>(setting)].key;
}

/// Registers every setting's default with `store`, in table order.
inline void registerSettings(settings::Store& store) {
  for (const SettingDefault& setting : kSettings) store.setDefault(setting.key, setting.value());
}

}  // namespace cmd
