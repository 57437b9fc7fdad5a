// The database form on arbitrary terminal input: the bytes go through the input decoder and the
// application's event loop into the program's own form, on a terminal of a size drawn from the
// input that changes whenever F12 arrives (now and then up to the largest size a terminal may
// report); F11 pastes the input that follows, repeated to a few kilobytes. The terminal is a
// colour one or a vt100, in a UTF-8 or a US-ASCII locale. Nothing the user can type, paste,
// click or resize may crash the loop, hang it, leave a field holding anything but UTF-8 text
// without control characters, or send a byte at or above 0x80 to a US-ASCII terminal.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cmd/db_form.h"
#include "fuzz_check.h"
#include "term/decoder.h"
#include "term/description.h"
#include "ui/application.h"
#include "ui/form.h"

namespace {

constexpr size_t kMaxInput = MIRTH_FUZZ_MAX_LEN;
constexpr size_t kPasteSize = 4096;
// A frame at the largest size is half a million cells to clear, draw and compare: a few frames at
// such a size, after which the terminal shrinks again, find what they can there without making
// every input slow.
constexpr int kLargeFrames = 2;
constexpr int kLargeCells = 200 * 60;

class FakeTerminal final : public ui::Backend {
 public:
  FakeTerminal(std::string_view bytes, uint32_t seed) : bytes_(bytes), seed_(seed) {
    builtinDescription(seed & 0x4000 ? "vt100" : "xterm-256color", description_);
    asciiOnly_ = (seed & 0x8000) != 0;
    size_ = nextSize();
  }

  const term::Description& description() const override { return description_; }
  term::Size size() const override { return size_; }
  bool asciiOnly() const override { return asciiOnly_; }
  bool write(std::string_view bytes) override {
    if (asciiOnly_) {
      for (char c : bytes) {
        FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80, bytes);
      }
    }
    written_ += bytes.size();
    return true;
  }

  // Hands over the input in reads of up to 16 bytes; once it is used up, asks the loop to end.
  std::vector<term::Event> waitEvents() override {
    std::vector<term::Event> events;
    if (bytes_.empty()) {
      decoder_.timeout(events);
      if (events.empty() && app != nullptr) app->stop();
      return events;
    }
    const size_t n = std::min<size_t>(bytes_.size(), 1 + (nextRandom() & 15));
    decoder_.feed(bytes_.substr(0, n), events);
    bytes_.remove_prefix(n);
    std::vector<term::Event> out;
    if (size_.width * size_.height > kLargeCells && ++largeFrames_ > kLargeFrames) {
      largeFrames_ = 0;
      size_ = smallSize();
      out.push_back(term::ResizeEvent{size_.width, size_.height});
    }
    for (const term::Event& e : events) {
      out.push_back(e);
      const auto* key = std::get_if<term::KeyEvent>(&e);
      if (key != nullptr && key->key == term::Key::F12) {
        size_ = nextSize();
        out.push_back(term::ResizeEvent{size_.width, size_.height});
      }
      if (key != nullptr && key->key == term::Key::F11 && !bytes_.empty()) {
        term::PasteEvent paste;
        while (paste.text.size() < kPasteSize) paste.text += bytes_.substr(0, 64);
        out.push_back(std::move(paste));
      }
    }
    ++batches_;
    return out;
  }
  void wake() override {}

  ui::Application* app = nullptr;
  size_t batches() const { return batches_; }

 private:
  uint32_t nextRandom() {
    seed_ = seed_ * 1103515245u + 12345u;
    return seed_ >> 8;
  }
  // Sizes from nothing at all to a wide terminal, and now and then up to the clamp.
  term::Size nextSize() {
    const uint32_t r = nextRandom();
    if ((r & 31) == 0) {
      const uint32_t s = nextRandom();
      return term::Size{static_cast<int>(s % (term::kMaxWidth + 1)),
                        static_cast<int>((s >> 11) % (term::kMaxHeight + 1))};
    }
    return term::Size{static_cast<int>((r >> 3) % 121), static_cast<int>((r >> 11) % 41)};
  }
  term::Size smallSize() {
    const uint32_t r = nextRandom();
    return term::Size{static_cast<int>(r % 121), static_cast<int>((r >> 8) % 41)};
  }

  std::string_view bytes_;
  uint32_t seed_;
  term::Description description_;
  bool asciiOnly_ = false;
  term::Decoder decoder_{&description_};
  term::Size size_{};
  int largeFrames_ = 0;
  size_t written_ = 0;
  size_t batches_ = 0;
};

// True when `text` holds no control character (C0, DEL, C1).
bool noControls(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const int32_t cp = fuzzcheck::decodeUtf8(text, i);
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > kMaxInput) return -1;
  const uint32_t seed = data[0] | (uint32_t{data[1]} << 8);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  cmd::DbFormApp db;
  const ui::Form& form = db.form;
  FakeTerminal terminal(bytes, seed);
  terminal.app = &db.app;
  db.app.run(terminal);

  // Every read was taken, or the loop ended early by Save, Quit, Ctrl-C or a hang-up.
  FUZZ_CHECK(terminal.batches() <= bytes.size() + 1, bytes);
  FUZZ_CHECK(form.focus() < form.itemCount() + form.buttonCount(), bytes);
  for (size_t i = 0; i < form.itemCount(); ++i) {
    FUZZ_CHECK(fuzzcheck::validUtf8(form.item(i).text()), form.item(i).text());
    FUZZ_CHECK(noControls(form.item(i).text()), form.item(i).text());
  }
  return 0;
}
