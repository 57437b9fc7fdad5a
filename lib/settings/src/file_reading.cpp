#include "file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/fd.h"
#include "base/io.h"
#include "base/process.h"
#include "settings/value.h"

namespace settings {
namespace {

// The colon-separated fields of an account database line as getent prints it.
std::vector<std::string> fieldsOf(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  std::vector<std::string> fields;
  for (size_t at = 0;;) {
    const size_t colon = line.find(':', at);
    fields.emplace_back(line.substr(at, colon == std::string_view::npos ? colon : colon - at));
    if (colon == std::string_view::npos) return fields;
    at = colon + 1;
  }
}

// Whether `gid` is `owner`'s own private group: the account's primary group, with no member
// but the account itself. The account database is asked through getent, as the home lookup
// asks it, so that accounts from elsewhere (LDAP, systemd) count too; only a group-writable
// file or directory costs the two runs, and each answer is kept for the rest of the process.
// Anything unclear (no such account or group, getent missing) counts as shared.
bool privateGroupOf(uid_t owner, gid_t gid) {
  static std::map<std::pair<uid_t, gid_t>, bool> known;
  const auto key = std::make_pair(owner, gid);
  if (const auto found = known.find(key); found != known.end()) return found->second;
  bool own = false;
  const auto account = base::runCapture({"getent", "passwd", std::to_string(owner)});
  const auto group = base::runCapture({"getent", "group", std::to_string(gid)});
  if (account && group) {
    const std::vector<std::string> user = fieldsOf(*account);
    const std::vector<std::string> members = fieldsOf(*group);
    own = user.size() >= 4 && members.size() >= 4 && user[3] == std::to_string(gid);
    std::string_view names = own ? std::string_view(members[3]) : std::string_view();
    while (own && !names.empty()) {
      const size_t comma = names.find(',');
      own = names.substr(0, comma) == user[0];
      names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    }
  }
  known.emplace(key, own);
  return own;
}

// Whether someone but the owner (and root) may change what `st` describes: write to the file,
// or replace or rename what a directory holds. World-writable is never trusted; group-writable
// only where the group is the owner's private one, so that nobody but the owner is in it. A
// sticky directory owned by root (/tmp) is no risk to entries of ours in it,
// which nobody else may remove or rename there.
bool othersMayWrite(const struct stat& st) {
  if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && st.st_uid == 0) return false;
  if ((st.st_mode & S_IWOTH) != 0) return true;
  return (st.st_mode & S_IWGRP) != 0 && !privateGroupOf(st.st_uid, st.st_gid);
}

// The first directory on the way to `path` (each prefix of it, and of the path the links in it
// lead to) that someone else may write, or nothing.
std::optional<std::string> directoryOthersMayWriteAnyWay(const std::string& path) {
  // The real path first, so that a refusal names the directory itself; the path as given only
  // where links make it another way.
  std::string ways[2];
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    ways[0] = real;
    std::free(real);
  }
  if (ways[0] != path) ways[1] = path;
  for (std::string& dir : ways) {
    if (dir.empty() || dir.front() != '/') continue;
    // Each directory above, the nearest first: the text cut at its last slash, again and again.
    for (;;) {
      const size_t slash = dir.rfind('/');
      dir.resize(slash == 0 ? 1 : slash);
      struct stat st {};
      if (::stat(dir.c_str(), &st) != 0 || othersMayWrite(st)) return dir;
      if (slash == 0) break;
    }
  }
  return std::nullopt;
}

// As directoryOthersMayWriteAnyWay, for `path` that is not itself a link. The usual path holds
// no link at all and is plainly spelt (absolute, no empty, "." or ".." element), and then it is
// its own real path: one status query of each directory that does not follow links shows both
// that none is a link and who may write it, without resolving the path first (which asks the
// same directories once more). A link on the way, or another spelling, takes the long way.
std::optional<std::string> directoryOthersMayWrite(const std::string& path) {
  char prefix[PATH_MAX];
  if (path.size() >= sizeof prefix || path.empty() || path.front() != '/') {
    return directoryOthersMayWriteAnyWay(path);
  }
  std::memcpy(prefix, path.c_str(), path.size() + 1);
  // Each directory above, the nearest first: the text cut at its last slash, again and again.
  // Every one is asked, even past one that others may write, since a link further up would
  // make the real path, and so the directory to name, another.
  size_t refused = 0;  // the length of the nearest refused directory; 0 for none
  for (size_t end = path.size(); end > 0;) {
    // Never null: the path begins with a slash.
    const size_t slash =
        static_cast<size_t>(static_cast<const char*>(::memrchr(prefix, '/', end)) - prefix);
    const std::string_view element(prefix + slash + 1, end - slash - 1);
    if (element.empty() || element == "." || element == "..") {
      return directoryOthersMayWriteAnyWay(path);
    }
    const size_t length = slash == 0 ? 1 : slash;
    const char kept = prefix[length];
    prefix[length] = '\0';
    struct stat st;  // filled by the query
    const bool asked = ::lstat(prefix, &st) == 0;
    prefix[length] = kept;
    if (asked && S_ISLNK(st.st_mode)) return directoryOthersMayWriteAnyWay(path);
    if (refused == 0 && (!asked || othersMayWrite(st))) refused = length;
    end = slash;
  }
  if (refused == 0) return std::nullopt;
  return path.substr(0, refused);
}

}  // namespace

// It must be a regular file: a FIFO or a device at a candidate path would block the program or
// feed it without end, so the open does not wait and anything else is an error.
base::Result<std::string> readRegularFile(const std::string& path, bool listedRegular) {
  struct stat st;  // filled by the query
  bool link = false;
  if (!listedRegular) {
    // Not following a link here tells the directory check below whether the path is one.
    if (::lstat(path.c_str(), &st) != 0) return base::sysError("stat", path, errno);
    link = S_ISLNK(st.st_mode);
    if (link && ::stat(path.c_str(), &st) != 0) return base::sysError("stat", path, errno);
    if (!S_ISREG(st.st_mode)) return base::Error{"read " + path + ": not a regular file"};
  }
  base::Fd fd(base::retryOnEintr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
  if (fd.get() < 0) return base::sysError("open", path, errno);
  if (::fstat(fd.get(), &st) != 0) return base::sysError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return base::Error{"read " + path + ": not a regular file"};
  // Settings say where the program writes (the log's directory and name). A file that belongs
  // neither to the user the program runs as nor to root was put there by someone else (root run
  // with another user's HOME), who must not steer root's writes: read none of it, as OpenSSH
  // ignores a configuration file with the wrong owner. Asked of the open file, not the path.
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    return base::Error{"read " + path + ": owned by another user"};
  }
  // Nor one that another user may write, or put in place of it: the same steering by another
  // hand.
  if (othersMayWrite(st)) return base::Error{"read " + path + ": writable by another user"};
  if (const auto dir = link ? directoryOthersMayWriteAnyWay(path) : directoryOthersMayWrite(path)) {
    return base::Error{"read " + path + ": " + *dir + " is writable by another user"};
  }
  if (st.st_size > static_cast<off_t>(kMaxFileBytes)) {
    return base::Error{"read " + path + ": file too large"};
  }
  // One byte more than the status query said, so that a file that has grown shows.
  std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t used = 0;
  for (;;) {
    if (used == text.size()) {
      // The file grew after the status query; keep going up to the limit.
      if (text.size() > kMaxFileBytes) return base::Error{"read " + path + ": file too large"};
      text.resize(std::min(text.size() * 2, kMaxFileBytes + 1));
    }
    const ssize_t n = base::retryOnEintr(
        [&] { return ::read(fd.get(), text.data() + used, text.size() - used); });
    if (n < 0) return base::sysError("read", path, errno);
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  text.resize(used);
  return text;
}

}  // namespace settings
