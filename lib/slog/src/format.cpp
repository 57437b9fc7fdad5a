/*
 * Builds the text of a log entry in either of two forms. Both look the level up in one table,
 * rename clashing fields and pass field values through the same quoting test. The plain form
 * prints wall-clock time and quotes the message where needed, while the terminal form prints
 * elapsed seconds and the message as it stands. No state is kept between calls, but timestamps
 * depend on the process's time zone.
 */
#include "slog/format.h"

#include <time.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "base/quote.h"
#include "base/utf8.h"

namespace slog {

namespace {

struct LevelInfo {
  std::string_view word;
  std::string_view label;
  int colour;
};

// Indexed by the numeric value of Level, so the rows must stay in the order of that enum.
constexpr std::array<LevelInfo, 7> kLevels = {{
    {"panic", "PANI", 31},
    {"fatal", "FATA", 31},
    {"error", "ERRO", 31},
    {"warning", "WARN", 33},
    {"info", "INFO", 36},
    {"debug", "DEBU", 37},
    {"trace", "TRAC", 37},
}};

// A value outside the enum gets the last row, trace, instead of reading past the table; a negative
// one becomes a huge index and ends there too.
const LevelInfo& info(Level level) {
  auto index = static_cast<size_t>(level);
  return kLevels[index < kLevels.size() ? index : kLevels.size() - 1];
}

// A minimum, not a limit: a longer message is kept whole and pushes its fields to the right.
constexpr size_t kMessageWidth = 44;

bool isBare(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '/':
    case '@':
    case '^':
    case '+':
      return true;
    default:
      return false;
  }
}

// An empty value needs no quotes, so its field ends right after the equals sign.
bool needsQuoting(std::string_view value) {
  for (unsigned char c : value) {
    if (!isBare(c)) return true;
  }
  return false;
}

// Fields named like the fixed pairs would be ambiguous on the line, so they move under a
// "fields." prefix; the moved value replaces a field that already had that name.
Fields prepareFields(const Fields& fields) {
  Fields prepared = fields;
  for (const char* fixed : {"time", "msg", "level"}) {
    auto it = prepared.find(fixed);
    if (it == prepared.end()) continue;
    // The value is moved out first because erase invalidates the iterator.
    std::string value = std::move(it->second);
    prepared.erase(it);
    prepared[std::string("fields.") + fixed] = std::move(value);
  }
  return prepared;
}

void appendTwoDigits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

std::string_view levelWord(Level level) { return info(level).word; }
std::string_view levelLabel(Level level) { return info(level).label; }
int levelColour(Level level) { return info(level).colour; }

size_t codePointCount(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const base::Utf8Step step = base::decodeUtf8(text, i);
    // Stepping one byte past invalid input guarantees progress, so the loop ends on any bytes.
    i += step.valid() ? step.length : 1;
  }
  return count;
}

void appendValue(std::string& out, std::string_view value) {
  if (needsQuoting(value)) {
    base::appendQuoted(out, value, base::DelEscape::Unicode);
  } else {
    out.append(value);
  }
}

void appendTimestamp(std::string& out, Clock::time_point time) {
  // floor rounds towards the past even before 1970: half a second before the epoch gives -1, where
  // a plain cast would give 0.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
  const time_t t = static_cast<time_t>(seconds);
  // localtime_r does not promise to notice a changed TZ; tzset is cheap when nothing changed.
  tzset();
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) {
    gmtime_r(&t, &local);
    local.tm_gmtoff = 0;
  }
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  out += text;
  long offset = local.tm_gmtoff;
  if (offset == 0) {
    out += 'Z';
    return;
  }
  out += offset < 0 ? '-' : '+';
  // The sign is already written, so the digits come from the magnitude: -12600 gives "-", then 3
  // hours and 210 % 60 = 30 minutes, "-03:30".
  offset = std::labs(offset);
  appendTwoDigits(out, static_cast<int>(offset / 3600));
  out += ':';
  appendTwoDigits(out, static_cast<int>(offset / 60 % 60));
}

std::string formatPlain(const Entry& entry) {
  std::string line;
  line.reserve(64 + entry.message.size());
  std::string stamp;
  appendTimestamp(stamp, entry.time);
  line += "time=";
  // The colons in the stamp are not bare characters, so the time always comes out quoted.
  appendValue(line, stamp);
  line += " level=";
  line += levelWord(entry.level);
  if (!entry.message.empty()) {
    line += " msg=";
    appendValue(line, entry.message);
  }
  for (const auto& [key, value] : prepareFields(entry.fields)) {
    line += ' ';
    line += key;
    line += '=';
    appendValue(line, value);
  }
  line += '\n';
  return line;
}

std::string formatTerminal(const Entry& entry, long long elapsedSeconds) {
  const LevelInfo& level = info(entry.level);
  const std::string colourOn = "\x1b[" + std::to_string(level.colour) + "m";
  constexpr std::string_view kColourOff = "\x1b[0m";

  std::string line;
  line.reserve(80 + entry.message.size());
  line += colourOn;
  line += level.label;
  line += kColourOff;
  char counter[32];
  // Four digits are the least, not the most: 7 gives "[0007] " and 12345 gives "[12345] ". A
  // negative count shows as zero.
  std::snprintf(counter, sizeof counter, "[%04lld] ", elapsedSeconds < 0 ? 0 : elapsedSeconds);
  line += counter;

  std::string_view message = entry.message;
  // One trailing line feed is dropped, as it would part the message from its padding and fields.
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  line.append(message);
  const size_t width = codePointCount(message);
  // Padding counts code points, not bytes, so accented text is not padded short. "started" has 7
  // and gets 37 spaces.
  if (width < kMessageWidth) line.append(kMessageWidth - width, ' ');
  line += ' ';

  for (const auto& [key, value] : prepareFields(entry.fields)) {
    line += ' ';
    line += colourOn;
    line += key;
    line += kColourOff;
    line += '=';
    appendValue(line, value);
  }
  line += '\n';
  return line;
}

}  // namespace slog
