// The log line formatter on arbitrary messages and field values. A plain line must stay one
// line ending in "\n", its values must be bare only when every byte is one of the bare
// characters, and undoing the quoting of every value must give back its exact bytes (invalid
// UTF-8 and NUL included). The terminal form writes the message as it is, so only its fields
// are held to one line.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "slog/entry.h"
#include "slog/format.h"

namespace {

constexpr size_t kMaxInput = MIRTH_FUZZ_MAX_LEN;

bool bareByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._/@^+").find(static_cast<char>(c)) != std::string_view::npos;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper-case digits are not what the formatter writes
}

// Reads one value at `line[i]` (bare up to the next space or the end, or quoted) and moves `i`
// past it; nothing when the text breaks the quoting rules.
std::optional<std::string> readValue(std::string_view line, size_t& i) {
  std::string out;
  if (i >= line.size() || line[i] != '"') {
    while (i < line.size() && line[i] != ' ') {
      if (!bareByte(static_cast<unsigned char>(line[i]))) return std::nullopt;
      out += line[i++];
    }
    return out;
  }
  ++i;
  while (i < line.size() && line[i] != '"') {
    const char c = line[i++];
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;  // must have been escaped
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i >= line.size()) return std::nullopt;
    const char e = line[i++];
    size_t digits = 0;
    switch (e) {
      case '"':
        out += '"';
        continue;
      case '\\':
        out += '\\';
        continue;
      case 'a':
        out += '\a';
        continue;
      case 'b':
        out += '\b';
        continue;
      case 'f':
        out += '\f';
        continue;
      case 'n':
        out += '\n';
        continue;
      case 'r':
        out += '\r';
        continue;
      case 't':
        out += '\t';
        continue;
      case 'v':
        out += '\v';
        continue;
      case 'x':
        digits = 2;
        break;
      case 'u':
        digits = 4;
        break;
      case 'U':
        digits = 8;
        break;
      default:
        return std::nullopt;
    }
    if (i + digits > line.size()) return std::nullopt;
    uint32_t v = 0;
    for (size_t k = 0; k < digits; ++k) {
      const int d = hexDigit(line[i + k]);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    i += digits;
    if (e == 'x') {
      out += static_cast<char>(v);
    } else {
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
      fuzzcheck::appendUtf8(out, v);
    }
  }
  if (i >= line.size()) return std::nullopt;
  ++i;
  return out;
}

void checkValue(std::string_view value) {
  std::string written;
  slog::appendValue(written, value);
  bool bare = true;
  for (const char c : value) bare = bare && bareByte(static_cast<unsigned char>(c));
  FUZZ_CHECK(bare == (written.empty() || written[0] != '"'), value);
  FUZZ_CHECK(fuzzcheck::validUtf8(written), value);
  size_t i = 0;
  const std::optional<std::string> back = readValue(written, i);
  FUZZ_CHECK(back.has_value() && i == written.size(), written);
  FUZZ_CHECK(*back == value, written);
}

std::string fieldKey(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      return "time";
    case 1:
      return "msg";
    case 2:
      return "level";
    default:
      break;
  }
  // Keys are written as they are, so they come from the program: plain identifiers.
  std::string key;
  const size_t length = in.ConsumeIntegralInRange<size_t>(1, 8);
  for (size_t k = 0; k < length; ++k) {
    key += "abcXYZ_09"[in.ConsumeIntegralInRange<int>(0, 8)];
  }
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  FuzzedDataProvider in(data, size);
  slog::Entry entry;
  entry.level = static_cast<slog::Level>(in.ConsumeIntegralInRange<int>(0, 6));
  // Any second that the clock's nanoseconds can hold, about 1678 to 2262.
  entry.time = slog::Clock::time_point(std::chrono::duration_cast<slog::Clock::duration>(
      std::chrono::seconds(in.ConsumeIntegralInRange<int64_t>(-9200000000LL, 9200000000LL))));
  const long long elapsed = in.ConsumeIntegralInRange<long long>(0, 1LL << 40);
  entry.message = in.ConsumeRandomLengthString(200);
  std::map<std::string, std::string> expected;
  const int fields = in.ConsumeIntegralInRange<int>(0, 4);
  for (int f = 0; f < fields; ++f) {
    const std::string key = fieldKey(in);
    std::string value = in.ConsumeRandomLengthString(100);
    const bool clash = key == "time" || key == "msg" || key == "level";
    expected[clash ? "fields." + key : key] = value;
    entry.fields[key] = std::move(value);
  }
  checkValue(entry.message);
  if (in.remaining_bytes() > 0) checkValue(in.ConsumeRemainingBytesAsString());

  const std::string line = slog::formatPlain(entry);
  FUZZ_CHECK(!line.empty() && line.back() == '\n', line);
  FUZZ_CHECK(line.find('\n') == line.size() - 1, line);
  FUZZ_CHECK(fuzzcheck::validUtf8(line), line);

  // time="...", level=..., msg=... unless empty, then the fields in byte order of their keys.
  std::string_view rest(line.data(), line.size() - 1);
  std::map<std::string, std::string> seen;
  std::string order;
  size_t i = 0;
  while (i < rest.size()) {
    const size_t eq = rest.find('=', i);
    FUZZ_CHECK(eq != std::string_view::npos, line);
    const std::string key(rest.substr(i, eq - i));
    i = eq + 1;
    const std::optional<std::string> value = readValue(rest, i);
    FUZZ_CHECK(value.has_value(), line);
    FUZZ_CHECK(seen.emplace(key, *value).second, line);
    order += key + ' ';
    if (i < rest.size()) {
      FUZZ_CHECK(rest[i] == ' ' && i + 1 < rest.size(), line);
      ++i;
    }
  }
  FUZZ_CHECK(order.starts_with("time level "), line);
  FUZZ_CHECK(seen["level"] == slog::levelWord(entry.level), line);
  const std::string& time = seen["time"];
  FUZZ_CHECK(time.size() == 20 || time.size() == 25, line);
  FUZZ_CHECK(time[4] == '-' && time[7] == '-' && time[10] == 'T' && time[13] == ':', line);
  if (entry.message.empty()) {
    FUZZ_CHECK(seen.count("msg") == 0, line);
  } else {
    FUZZ_CHECK(order.starts_with("time level msg "), line);
    FUZZ_CHECK(seen["msg"] == entry.message, line);
  }
  std::string expectedOrder = entry.message.empty() ? "time level " : "time level msg ";
  for (const auto& [key, value] : expected) {
    expectedOrder += key + ' ';
    FUZZ_CHECK(seen[key] == value, line);
  }
  FUZZ_CHECK(order == expectedOrder, line);

  const std::string term = slog::formatTerminal(entry, elapsed);
  FUZZ_CHECK(!term.empty() && term.back() == '\n', term);
  std::string_view message = entry.message;
  if (message.ends_with('\n')) message.remove_suffix(1);
  if (message.find('\n') == std::string_view::npos) {
    FUZZ_CHECK(term.find('\n') == term.size() - 1, term);
  }
  return 0;
}
