// The parser of infocmp's output on arbitrary text, and what the program then does with a
// description it accepts: expand every string with the parameters the output writer passes
// (cursor positions, palette colours) and decode input with its key strings. The terminal
// database is the user's to change (~/.terminfo, TERMINFO), so none of this may trust it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "term/decoder.h"
#include "term/description.h"

namespace {

constexpr size_t kMaxInput = MIRTH_FUZZ_MAX_LEN;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = term::parseInfocmp(text);
  if (!parsed) {
    FUZZ_CHECK(parsed.error().message.starts_with("malformed infocmp: "), text);
    FUZZ_CHECK(parsed.error().message.find('\n') == std::string::npos, text);
    return 0;
  }
  const term::Description& d = *parsed;
  FUZZ_CHECK(d.colors == 0 || d.colors == 8 || d.colors == 16 || d.colors == 256, text);
  std::string keys;
  for (size_t i = 0; i < static_cast<size_t>(term::Cap::Count); ++i) {
    const std::string& s = d.strings[i];
    if (s.empty()) continue;
    // Rows and columns of a large terminal, palette indices, and the values at the edges.
    for (const auto& [p1, p2] : {std::pair{0, 0}, {23, 79}, {255, 15}, {9999, 9999}}) {
      const std::string out = term::expandParams(s, p1, p2);
      // Each step of a pattern writes at most one conversion; anything more is runaway output.
      FUZZ_CHECK(out.size() <= 64 * (s.size() + 1), s);
    }
    keys += s;
  }
  std::vector<term::Event> events;
  term::Decoder decoder(&d);
  decoder.feed(keys, events);
  decoder.timeout(events);
  FUZZ_CHECK(!decoder.pending(), text);
  return 0;
}
