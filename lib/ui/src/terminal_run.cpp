// The run on the real terminal, kept apart from the loop so that programs and tests that drive
// the loop on a backend of their own do not link the terminal in.
#include "term/terminal.h"
#include "ui/application.h"

namespace ui {
namespace {

class TerminalBackend : public Backend {
 public:
  explicit TerminalBackend(term::Terminal& terminal) : terminal_(terminal) {}
  const term::Description& description() const override { return terminal_.description(); }
  term::Size size() const override { return terminal_.size(); }
  bool asciiOnly() const override { return terminal_.asciiOnly(); }
  bool write(std::string_view bytes) override { return terminal_.write(bytes); }
  std::vector<term::Event> waitEvents() override { return terminal_.waitEvents(); }
  void wake() override { terminal_.wake(); }

 private:
  term::Terminal& terminal_;
};

}  // namespace

base::Result<void> Application::run() {
  auto terminal = term::Terminal::open();
  if (!terminal) return terminal.error();
  if (auto started = (*terminal)->start(mouse_); !started) return started.error();
  TerminalBackend backend(**terminal);
  run(backend);
  // Given back here rather than by the destructor so that the caller's output lands on the
  // normal screen; the destructor still covers an exception out of a handler.
  (*terminal)->restore();
  return {};
}

}  // namespace ui
