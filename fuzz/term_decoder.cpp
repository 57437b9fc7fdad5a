// The terminal input decoder on arbitrary bytes. The first input byte picks the options (without
// key strings, or those of xterm or of the Linux console, and how reads are cut); the rest is
// what the terminal sent. Where one read ends must not change what the bytes mean: the events
// of the bytes fed whole and of the same bytes fed in pieces are the same once the pause after
// the last byte has passed. Every event must also be one the form can use safely.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz_check.h"
#include "term/decoder.h"
#include "term/description.h"

namespace {

// Room for a paste of a few pieces.
constexpr size_t kMaxInput = MIRTH_FUZZ_MAX_LEN;

void checkEvents(const std::vector<term::Event>& events, std::string_view input) {
  for (const term::Event& event : events) {
    if (const auto* k = std::get_if<term::KeyEvent>(&event)) {
      if (k->key != term::Key::Char) continue;
      FUZZ_CHECK(k->ch <= 0x10FFFF && !(k->ch >= 0xD800 && k->ch <= 0xDFFF), input);
      if (!k->ctrl) {
        std::string expected;
        fuzzcheck::appendUtf8(expected, k->ch);
        FUZZ_CHECK(k->text == expected, input);
      }
    } else if (const auto* m = std::get_if<term::MouseEvent>(&event)) {
      FUZZ_CHECK(m->x >= 0 && m->y >= 0, input);
    } else if (const auto* p = std::get_if<term::PasteEvent>(&event)) {
      // Never empty, never longer than a piece, never holding a marker.
      FUZZ_CHECK(!p->text.empty() && p->text.size() <= term::Decoder::kPasteChunk, input);
      FUZZ_CHECK(p->text.find("\x1b[200~") == std::string::npos, input);
      FUZZ_CHECK(p->text.find("\x1b[201~") == std::string::npos, input);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return -1;
  const uint8_t options = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  static const term::Description xterm = [] {
    term::Description d;
    builtinDescription("xterm-256color", d);
    return d;
  }();
  static const term::Description linux = [] {
    term::Description d;
    builtinDescription("linux", d);
    return d;
  }();
  const term::Description* description = (options & 1) == 0   ? nullptr
                                         : (options & 2) == 0 ? &xterm
                                                              : &linux;

  std::vector<term::Event> whole;
  term::Decoder one(description);
  one.feed(bytes, whole);
  one.timeout(whole);
  FUZZ_CHECK(!one.pending(), bytes);
  checkEvents(whole, bytes);

  // The same bytes in pieces of 1 to 8 bytes, the lengths drawn from the options byte.
  std::vector<term::Event> pieces;
  term::Decoder two(description);
  uint32_t state = options | 0x100u;
  for (size_t pos = 0; pos < bytes.size();) {
    state = state * 1103515245u + 12345u;
    const size_t len = 1 + ((state >> 16) & 7);
    two.feed(bytes.substr(pos, len), pieces);
    pos += len;
  }
  two.timeout(pieces);
  FUZZ_CHECK(!two.pending(), bytes);
  FUZZ_CHECK(whole == pieces, bytes);
  return 0;
}
