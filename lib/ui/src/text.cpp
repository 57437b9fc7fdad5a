#include "ui/text.h"

#include <utf8proc.h>

#include "base/utf8.h"

namespace ui {
namespace {

// Decodes the code point at `pos`; returns its length, or 0 for invalid UTF-8.
size_t decode(std::string_view text, size_t pos, char32_t& cp) {
  const base::Utf8Step step = base::decodeUtf8(text, pos);
  if (!step.valid()) return 0;
  cp = step.cp;
  return step.length;
}

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp < 0xa0); }

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

size_t clusterEnd(std::string_view text, size_t pos) {
  if (pos >= text.size()) return text.size();
  char32_t prev = 0;
  size_t n = decode(text, pos, prev);
  if (n == 0) return pos + 1;
  utf8proc_int32_t state = 0;
  pos += n;
  while (pos < text.size()) {
    char32_t next = 0;
    n = decode(text, pos, next);
    if (n == 0) break;  // an invalid byte starts a cluster of its own
    if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev),
                                         static_cast<utf8proc_int32_t>(next), &state)) {
      break;
    }
    prev = next;
    pos += n;
  }
  return pos;
}

std::vector<std::string_view> splitClusters(std::string_view text) {
  std::vector<std::string_view> clusters;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = clusterEnd(text, pos);
    clusters.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return clusters;
}

int clusterWidth(std::string_view cluster) {
  int width = 0;
  int regional = 0;
  bool emojiPresentation = false;
  bool first = true;
  for (size_t pos = 0; pos < cluster.size();) {
    char32_t cp = 0;
    size_t n = decode(cluster, pos, cp);
    if (n == 0) return 1;  // shown as one replacement character
    pos += n;
    if (isControl(cp)) return 1;
    int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
    if (cp >= 0x1F1E6 && cp <= 0x1F1FF) ++regional;
    // VS16 asks for the emoji form, and a skin tone modifier only follows an emoji: both
    // make the cluster two cells whatever its base would take alone.
    if (cp == 0xFE0F || (cp >= 0x1F3FB && cp <= 0x1F3FF)) emojiPresentation = true;
    // The base decides the width; later code points of the cluster (marks, joiners, Hangul
    // vowels and finals, the rest of a joined emoji) add nothing. A cluster led by marks or
    // prepended characters takes the width of its first code point that has one.
    if (first || width == 0) width = w;
    first = false;
  }
  if (regional >= 2 || emojiPresentation) width = 2;
  return width > 2 ? 2 : width;
}

bool widthDisputed(std::string_view cluster) {
  size_t count = 0;
  bool joined = false;
  bool regional = false;
  for (size_t pos = 0; pos < cluster.size(); ++count) {
    char32_t cp = 0;
    size_t n = decode(cluster, pos, cp);
    if (n == 0) return false;  // drawn as one replacement character
    pos += n;
    if (cp >= 0x1F1E6 && cp <= 0x1F1FF) regional = true;
    // ZWJ, VS16, the skin tone modifiers and the tags of subdivision flags.
    if (cp == 0x200D || cp == 0xFE0F || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
        (cp >= 0xE0020 && cp <= 0xE007F)) {
      joined = true;
    }
  }
  return regional || (joined && count >= 2);
}

int displayWidth(std::string_view cluster) {
  int w = clusterWidth(cluster);
  return w < 1 ? 1 : w;
}

std::string displayCluster(std::string_view cluster) {
  std::string out;
  bool valid = true;
  for (size_t pos = 0; pos < cluster.size();) {
    char32_t cp = 0;
    size_t n = decode(cluster, pos, cp);
    if (n == 0 || isControl(cp)) {
      valid = false;
      break;
    }
    pos += n;
  }
  if (!valid || cluster.empty()) {
    base::appendUtf8(out, kReplacement);
    return out;
  }
  if (clusterWidth(cluster) == 0) out += ' ';
  out += cluster;
  return out;
}

size_t codePointCount(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); ++count) {
    char32_t cp = 0;
    size_t n = decode(text, pos, cp);
    pos += n == 0 ? 1 : n;
  }
  return count;
}

int textWidth(std::string_view text) {
  int width = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = clusterEnd(text, pos);
    width += displayWidth(text.substr(pos, end - pos));
    pos = end;
  }
  return width;
}

char32_t firstCodePoint(std::string_view text) {
  if (text.empty()) return 0;
  char32_t cp = 0;
  return decode(text, 0, cp) == 0 ? kReplacement : cp;
}

bool isPrintable(char32_t cp) {
  if (isControl(cp)) return false;
  return utf8proc_codepoint_valid(static_cast<utf8proc_int32_t>(cp));
}

bool isBlank(char32_t cp) {
  if (cp == ' ' || cp == '\t') return true;
  if (cp < 0x80) return false;
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_ZS;
}

}  // namespace ui
