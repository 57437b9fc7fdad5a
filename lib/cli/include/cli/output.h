#pragma once
// Where the command-line layer's text goes. The program writes straight to the descriptors (no
// stream library on the start-up path); tests swap in a string.

#include <string>
#include <string_view>

namespace cli {

/// A destination for text; each call hands over one finished piece (a whole help, a whole error).
class Output {
 public:
  virtual ~Output() = default;
  /// Writes all of `text`; failures (a closed pipe, a full disk) are dropped: there is nowhere
  /// left to report them.
  virtual void write(std::string_view text) = 0;
};

/// Writes to a file descriptor with write(2), retrying on EINTR and after short writes.
class FdOutput final : public Output {
 public:
  constexpr explicit FdOutput(int fd) : fd_(fd) {}
  void write(std::string_view text) override;

 private:
  int fd_;
};

/// Collects everything written, for tests.
class StringOutput final : public Output {
 public:
  void write(std::string_view text) override { text_ += text; }
  /// Everything written so far.
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

/// Standard output (descriptor 1).
Output& standardOutput();
/// Standard error (descriptor 2).
Output& standardError();

}  // namespace cli
