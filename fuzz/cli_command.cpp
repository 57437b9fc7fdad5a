// Command resolution and flag parsing on arbitrary command lines. The input is an argument
// vector in the form of /proc/PID/cmdline: words ended by NUL bytes. A fresh tree shaped like
// the program's (a root grouping "add" and "load", a text flag for all, a boolean for the root)
// runs it with its output caught in memory, and the outcome must be one of the allowed shapes:
// an error printed once with "Error: ", help without the initializer, or the initializer once
// and then the selected command's run function with words taken from the command line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "cli/command.h"
#include "cli/help.h"
#include "cli/output.h"
#include "fuzz_check.h"

namespace {

constexpr size_t kMaxInput = MIRTH_FUZZ_MAX_LEN;
constexpr size_t kMaxWords = 64;

struct Trace {
  int inits = 0;
  int runs = 0;
  int initsBeforeRun = 0;
  std::string ran;
  std::vector<std::string> args;
};

Trace* trace = nullptr;

void init() { ++trace->inits; }

void record(cli::Command& command, const std::vector<std::string>& args) {
  ++trace->runs;
  trace->initsBeforeRun = trace->inits;
  trace->ran = std::string(command.name());
  trace->args = args;
}

// The command the words select, following the scan rules of the layer: flags the root knows
// (--config takes a value, --toggle/-t does not; the help flag is not attached yet, so --help
// and -h count as taking one), "--" ends the scan, the first other word is the candidate.
// Returns "" for the root and "?" for a word that names no command.
std::string expectedCommand(const std::vector<std::string>& words) {
  const size_t n = words.size();
  for (size_t i = 0; i < n;) {
    const std::string_view w = words[i++];
    if (w == "--") return "";
    bool takesValue = false;
    if (w.starts_with("--") && w.find('=') == std::string_view::npos) {
      takesValue = w != "--toggle";
    } else if (w.size() >= 2 && w[0] == '-' && base::decodeUtf8(w, 1).length == w.size() - 1) {
      // A dash and one character ("-=" and "-\xc3\xa9" too) takes the next word unless it is -t.
      takesValue = w != "-t";
    } else if (!w.empty() && w[0] != '-') {
      return w == "add" || w == "load" || w == "help" ? std::string(w) : "?";
    }
    if (takesValue) {
      if (n - i <= 1) return "";
      ++i;
    }
  }
  return "";
}

// True when `sub` is `all` with some words left out, the rest in order.
bool subsequence(const std::vector<std::string>& sub, const std::vector<std::string>& all) {
  size_t j = 0;
  for (const std::string& w : all) {
    if (j < sub.size() && sub[j] == w) ++j;
  }
  return j == sub.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  std::vector<std::string> words;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty() && words.size() < kMaxWords) {
    const size_t end = rest.find('\0');
    words.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }

  Trace seen;
  trace = &seen;
  cli::Command root{"prog", "A root", "Root long text"};
  cli::Command add{"add", "Add something", "Add long text", record};
  cli::Command load{"load", "Load something", "Load long text", record};
  root.addCommand(add);
  root.addCommand(load);
  std::string config;
  root.persistentFlags().addText("config", &config, "", "config file");
  root.localFlags().addBool("toggle", 't', false, "Toggle it");
  cli::StringOutput out;
  cli::StringOutput err;
  root.setOutput(out, err);
  cli::clearInitializers();
  cli::onInitialize(init);

  const base::Result<void> result = root.execute(words);
  cli::clearInitializers();
  trace = nullptr;

  std::string joined;
  for (const std::string& w : words) joined += w + '\x1f';
  if (!words.empty() && (words[0] == "__complete" || words[0] == "__completeNoDesc")) {
    // Shell completion answers on standard output and runs nothing of the program.
    FUZZ_CHECK(result.ok() && seen.inits == 0 && seen.runs == 0, joined);
    FUZZ_CHECK(err.text().empty(), joined);
    return 0;
  }
  const std::string expected = expectedCommand(words);
  if (!result.ok()) {
    const std::string& message = result.error().message;
    FUZZ_CHECK(!message.empty(), joined);
    FUZZ_CHECK(err.text().starts_with("Error: " + message + "\n"), joined + "\n" + err.text());
    FUZZ_CHECK(out.text().empty(), joined);
    FUZZ_CHECK(seen.inits == 0 && seen.runs == 0, joined);
    FUZZ_CHECK((expected == "?") == message.starts_with("unknown command "),
               joined + "\n" + message);
    return 0;
  }
  FUZZ_CHECK(expected != "?", joined);
  if (seen.runs == 0 && seen.inits == 0) {
    // Help for the help flag or the bare root: on standard output, for the selected command.
    cli::Command* shown = expected.empty()     ? &root
                          : expected == "add"  ? &add
                          : expected == "load" ? &load
                                               : root.findCommand("help");
    FUZZ_CHECK(shown != nullptr, joined);
    FUZZ_CHECK(out.text() == cli::helpText(*shown), joined + "\n" + out.text());
    FUZZ_CHECK(err.text().empty(), joined);
    return 0;
  }
  FUZZ_CHECK(seen.inits == 1, joined);
  if (expected == "help") {
    // The help command prints help or the unknown topic text; no run function of ours runs.
    FUZZ_CHECK(seen.runs == 0, joined);
    FUZZ_CHECK(!out.text().empty() || err.text().starts_with("Unknown help topic "), joined);
    return 0;
  }
  FUZZ_CHECK(seen.runs == 1 && seen.initsBeforeRun == 1, joined);
  FUZZ_CHECK(seen.ran == expected, joined + "\nran " + seen.ran);
  FUZZ_CHECK(subsequence(seen.args, words), joined);
  FUZZ_CHECK(out.text().empty() && err.text().empty(), joined);
  return 0;
}
