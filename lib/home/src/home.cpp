#include "home/home.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "base/process.h"

namespace home {
namespace {

// The program is linked statically, where the C library cannot load the account database
// modules in-process; the system's account query tool answers the same question.
std::string& remembered() {
  static std::string dir;
  return dir;
}

std::string_view trim(std::string_view s) {
  const char* space = " \t\n\r\v\f";
  size_t first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(space);
  return s.substr(first, last - first + 1);
}

base::Result<std::string> lookUp() {
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0')
    return std::string(env);

  auto entry = base::runCapture({"getent", "passwd", std::to_string(::getuid())});
  if (!entry.ok()) return entry.error();
  if (std::string fromEntry = homeFromEntry(*entry); !fromEntry.empty()) return fromEntry;

  // A fixed command line: nothing of the user's reaches the shell.
  auto shell = base::runCapture({"sh", "-c", "cd && pwd"});
  if (!shell.ok()) return shell.error();
  std::string_view printed = trim(*shell);
  if (printed.empty()) return base::Error{"blank output when reading home directory"};
  return std::string(printed);
}

}  // namespace

std::string homeFromEntry(std::string_view entry) {
  entry = trim(entry);
  std::string_view fields[7];
  size_t count = 0;
  while (count < 6) {
    size_t colon = entry.find(':');
    if (colon == std::string_view::npos) break;
    fields[count++] = entry.substr(0, colon);
    entry.remove_prefix(colon + 1);
  }
  fields[count++] = entry;  // the seventh field keeps any further colons
  if (count <= 5) return {};
  return std::string(fields[5]);
}

base::Result<std::string> dir() {
  if (!remembered().empty()) return remembered();
  auto found = lookUp();
  if (found.ok() && !found->empty()) remembered() = *found;
  return found;
}

void resetForTesting() { remembered().clear(); }

}  // namespace home
