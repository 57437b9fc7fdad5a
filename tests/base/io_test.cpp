#include "base/io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// What printLine writes to standard output, caught in a pipe, and whether it said it wrote it.
struct Printed {
  std::string text;
  bool ok;
};

Printed print(std::string_view head, std::string_view tail) {
  int pair[2];
  if (::pipe(pair) != 0) return {"pipe failed", false};
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(pair[1], STDOUT_FILENO);
  ::close(pair[1]);
  const bool ok = base::printLine(head, tail);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  Printed printed{"", ok};
  char buffer[4096];
  for (ssize_t n; (n = ::read(pair[0], buffer, sizeof buffer)) > 0;)
    printed.text.append(buffer, static_cast<size_t>(n));
  ::close(pair[0]);
  return printed;
}

TEST(PrintLine, BothPartsAndALineFeedAtAnyLength) {
  // Around the length that fits on the stack, and well past it.
  for (const size_t length : {0, 1, 1000, 1022, 1023, 1024, 1025, 9000}) {
    const std::string head(length / 2, 'h');
    const std::string tail(length - length / 2, 't');
    const Printed printed = print(head, tail);
    EXPECT_TRUE(printed.ok) << length;
    EXPECT_EQ(printed.text, head + tail + "\n") << length;
  }
  const Printed one = print("Using config file: /h/.config.json", {});
  EXPECT_EQ(one.text, "Using config file: /h/.config.json\n");
}

}  // namespace
