#pragma once
// The process-wide settings store: defaults, environment overrides and one settings file found
// by searching a list of directories for a base name with one of the known extensions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "settings/formats.h"
#include "settings/toml_writer.h"
#include "settings/value.h"

namespace settings {

/// Settings keyed without regard to case ("." separates levels). A get looks, in this order, at
/// the environment (when enabled), the values of the file that read loaded, and the defaults.
class Store {
 public:
  /// Registers `value` as the default of `key`.
  void setDefault(std::string_view key, std::string_view value);

  /// Appends `dir`, made absolute (against the working directory) and clean, to the search
  /// directories; an empty `dir` is ignored.
  void addSearchPath(std::string_view dir);

  /// A non-empty `name` becomes the base name that read searches for ("config" until then),
  /// and any recorded settings file is forgotten.
  void setName(std::string_view name);

  /// A non-empty `path` is recorded as the settings file; nothing is tested or read.
  void setFile(std::string_view path);

  /// From now on every get consults the environment variable named by the upper-cased key
  /// first; it counts when set and not empty.
  void enableEnvironment();

  /// Writes every known setting (defaults and loaded values) with its effective value to a new
  /// TOML file at `path`, unless something already exists there, and flushes it to disk. The
  /// file is created exclusively, mode 0644 less the umask; only a ".toml" path is accepted.
  base::Result<void> writeIfAbsent(const std::string& path);

  /// Loads the recorded settings file, or else the first candidate "<dir>/<name>.<ext>" that
  /// exists and is not a directory. The file must be a regular file of at most kMaxFileBytes,
  /// in an encoding its format admits and without NUL bytes, that the reader of its extension
  /// accepts (see formats.h); on any error the loaded values stay as they were.
  base::Result<void> read();

  /// The settings file that read found or that was recorded; empty when none.
  const std::string& fileInUse() const;

  /// The effective value of `key` as text; empty when no source has it or it is a list or a
  /// table.
  std::string getString(std::string_view key) const;

 private:
  std::vector<std::string> searchPaths_;
  std::string name_ = "config";
  std::string file_;
  Tree defaults_;
  std::optional<Tree> loaded_;  // none until a read succeeds
  bool environment_ = false;
};

/// The one store of the process, created on first use.
Store& shared();

}  // namespace settings
