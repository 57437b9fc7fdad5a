// The database form on arbitrary terminal input: the bytes go through the input decoder and the
// application's event loop into a form built like the program's, on a terminal of a size drawn
// from the input that changes whenever F12 arrives. Nothing the user can type, click or resize
// may crash the loop, hang it, or leave a field holding anything but UTF-8 text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz_check.h"
#include "term/decoder.h"
#include "term/description.h"
#include "ui/application.h"
#include "ui/form.h"

namespace {

constexpr size_t kMaxInput = 2048;

class FakeTerminal final : public ui::Backend {
 public:
  FakeTerminal(std::string_view bytes, uint32_t seed) : bytes_(bytes), seed_(seed) {
    builtinDescription("xterm-256color", description_);
    size_ = nextSize();
  }

  const term::Description& description() const override { return description_; }
  term::Size size() const override { return size_; }
  bool write(std::string_view bytes) override {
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
    for (const term::Event& e : events) {
      out.push_back(e);
      const auto* key = std::get_if<term::KeyEvent>(&e);
      if (key != nullptr && key->key == term::Key::F12) {
        size_ = nextSize();
        out.push_back(term::ResizeEvent{size_.width, size_.height});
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
  // Sizes from nothing at all to a wide terminal.
  term::Size nextSize() {
    const uint32_t r = nextRandom();
    return term::Size{static_cast<int>(r % 121), static_cast<int>((r >> 8) % 41)};
  }

  std::string_view bytes_;
  uint32_t seed_;
  term::Description description_;
  term::Decoder decoder_{&description_};
  term::Size size_{};
  size_t written_ = 0;
  size_t batches_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > kMaxInput) return -1;
  const uint32_t seed = data[0] | (uint32_t{data[1]} << 8);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  ui::Application app;
  ui::Form form;
  form.addInputField("hostname", "", 63);
  form.addInputField("databaseName", "", 63);
  form.addInputField("username", "", 63);
  form.addPasswordField("password", "", 63, U'*');
  form.addButton("Save", [&app] { app.stop(); });
  form.addButton("Quit", [&app] { app.stop(); });
  form.frame().setBorder(true).setTitle("define database").setTitleAlign(ui::kAlignLeft);
  app.setRoot(form);
  app.enableMouse(true);

  FakeTerminal terminal(bytes, seed);
  terminal.app = &app;
  app.run(terminal);

  // Every read was taken, or the loop ended early by Save, Quit, Ctrl-C or a hang-up.
  FUZZ_CHECK(terminal.batches() <= bytes.size() + 1, bytes);
  FUZZ_CHECK(form.focus() < form.itemCount() + form.buttonCount(), bytes);
  for (size_t i = 0; i < form.itemCount(); ++i) {
    FUZZ_CHECK(fuzzcheck::validUtf8(form.item(i).text()), form.item(i).text());
  }
  return 0;
}
