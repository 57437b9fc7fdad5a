#pragma once
// Creating and opening files for writing where another user may have planted symbolic links.
//
// A process running with a home directory it does not own (root with a user's HOME, through
// sudo -E or a script) must not be steered by that user's links into writing where the user
// could not write. Every function here walks the path one component at a time and follows a
// symbolic link only when the process's effective user or root owns it, as the kernel's
// protected_symlinks rule and OpenSSH's ownership checks do. A refused link fails with EACCES
// ("permission denied"), the reason the kernel gives for the same refusal. A user's own links
// are followed as the kernel would follow them.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/fd.h"
#include "base/result.h"

namespace base {

/// open(2) of `path` with `flags` and `mode`, following only trusted links (see above).
/// Errors read "open <path>: <reason>".
Result<Fd> openTrusted(const std::string& path, int flags, mode_t mode);

/// Creates the directory `path` with every missing parent, mode `mode` less the umask, like
/// `mkdir -p`, through trusted links only. A directory already there counts as success. Like
/// mkdir(2), nothing is created through a dangling link. Errors name the component that
/// failed: "mkdir <path up to it>: <reason>".
Result<void> makeDirectories(const std::string& path, mode_t mode);

/// Creates the file `path` holding exactly `bytes`, mode `mode` less the umask, unless
/// something (even a dangling link) exists at the path; the file is whole or absent, never
/// short. The bytes go to a file in the same directory that has no name yet (O_TMPFILE), are
/// flushed, and the file is then linked into place, which fails when something has appeared
/// meanwhile. So not even a process killed half way leaves a piece. Where the file system lacks
/// O_TMPFILE or /proc is missing, a temporary name takes its place, and signals that would end
/// the process are held off until it is gone again; where names can neither be linked nor
/// renamed without replacing (FAT), the file is created exclusively under its own name and
/// removed again when it cannot be written whole. The directory is reached through trusted
/// links only.
Result<void> createFileWhole(const std::string& path, std::string_view bytes, mode_t mode);

/// For as long as it lives, a write past the process's file size limit (RLIMIT_FSIZE, `ulimit
/// -f`) fails with EFBIG, as a full disk fails with ENOSPC, instead of ending the process by
/// SIGXFSZ. The signal is ignored meanwhile, and one that came is discarded before the old
/// disposition returns. Nesting and threads are counted: the first one in ignores it, the last
/// one out puts the old disposition back. Helper programs never inherit the ignoring, as the
/// child runner resets every disposition.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored();
  ~FileSizeSignalIgnored();
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;
};

}  // namespace base
