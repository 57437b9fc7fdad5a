#pragma once
// Text measured the way a terminal shows it: split into grapheme clusters (what a user sees as
// one character) and counted in cells, with rules per cluster, since the width of a cluster is
// not the sum of its code points (emoji sequences, variation selectors, flags).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

/// The byte offset where the cluster starting at `pos` ends. A byte that does not start valid
/// UTF-8 is a cluster of its own.
size_t clusterEnd(std::string_view text, size_t pos);

/// Splits `text` into its grapheme clusters (views into `text`).
std::vector<std::string_view> splitClusters(std::string_view text);

/// Cells one cluster takes on a terminal: 0, 1 or 2. Zero for a cluster of marks or format
/// characters alone.
int clusterWidth(std::string_view cluster);

/// True for a cluster whose width terminals disagree on: emoji with a skin-tone modifier, ZWJ
/// sequences, a character made emoji by VS16, flags (and lone regional indicators). Each
/// terminal draws such a cluster in one, two or four cells, whatever clusterWidth says.
bool widthDisputed(std::string_view cluster);

/// Cells the cluster takes once drawn: as clusterWidth but at least 1 (a cluster that takes no
/// cell of its own is drawn on a blank, see displayCluster).
int displayWidth(std::string_view cluster);

/// The bytes to send for one cluster: invalid UTF-8 and control characters become U+FFFD, and a
/// cluster without width of its own gets a leading blank so that the terminal advances one
/// cell, as the cell buffer assumes.
std::string displayCluster(std::string_view cluster);

/// Number of code points (an invalid byte counts as one).
size_t codePointCount(std::string_view text);

/// Cells of a whole text: the sum of displayWidth over its clusters.
int textWidth(std::string_view text);

/// The first code point of `text`, or U+FFFD when it does not start with valid UTF-8; 0 when
/// `text` is empty.
char32_t firstCodePoint(std::string_view text);

/// True for a code point that can be typed into a field: not a control character, not a
/// surrogate and inside the Unicode range.
bool isPrintable(char32_t cp);

/// True for a space, a tab or another space separator.
bool isBlank(char32_t cp);

}  // namespace ui
