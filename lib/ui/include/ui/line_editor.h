#pragma once
// The text of one input line and its insertion point, edited by grapheme cluster.
//
// The text is kept as two stacks of clusters, the ones before the insertion point and the ones
// after it (reversed), each cluster carrying its width and the running sum of widths in its
// stack. Typing, deleting and moving by one character touch only the clusters next to the
// insertion point, and the visible part of a long text is found with a binary search on those
// sums, so a key costs the same in a text of a hundred characters as in one of a hundred
// thousand. Only whole-text operations (text(), setText(), Home, End) walk the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class LineEditor {
 public:
  /// `mask` empty shows the text as it is; otherwise every code point shows as `mask` (one
  /// cell wide).
  explicit LineEditor(std::string mask = {});

  /// Replaces the text; the insertion point goes to its end.
  void setText(std::string_view text);
  /// The whole text.
  std::string text() const;
  bool empty() const { return before_.empty() && after_.empty(); }
  /// Number of clusters, and the insertion point as a cluster index (0..size()).
  size_t size() const { return before_.size() + after_.size(); }
  size_t cursor() const { return before_.size(); }
  bool masked() const { return !mask_.empty(); }

  /// Inserts one code point at the insertion point and moves past it. A mark or joiner joins
  /// the character before it; the insertion point then stays behind the joined character.
  void insert(char32_t cp);

  void moveLeft();
  void moveRight();
  void moveHome();
  void moveEnd();
  /// To the start of the word before the insertion point (blanks before it skipped).
  void moveWordLeft();
  /// Past the word after the insertion point and the blanks that follow it.
  void moveWordRight();
  /// To cluster index `index` (clamped to the text).
  void moveTo(size_t index);

  /// Deletes the character before / after the insertion point.
  void backspace();
  void deleteForward();
  /// Deletes from the insertion point to the end.
  void deleteToEnd();
  /// Deletes the whole text.
  void deleteAll();
  /// Deletes the word before the insertion point together with the blanks between it and the
  /// insertion point.
  void deleteWordBefore();

  /// Fits the visible part to a field `width` cells wide: the insertion point stays in view
  /// (it needs one cell of its own), and the view shows as much text as it can.
  void layout(int width);
  /// Cells from the start of the view to the insertion point (valid after layout()).
  int cursorColumn() const;
  /// The cluster index under column `column` of the view; size() when past the text.
  size_t indexAtColumn(int width, int column) const;
  /// Calls `draw(bytes, cells)` for each cell group of the view from its left edge, as long
  /// as it fits in `width` cells; masked text gives one mask per code point.
  template <class Draw>
  void forEachVisible(int width, Draw draw) const;

 private:
  struct Cluster {
    std::string bytes;
    uint32_t width = 0;  // cells shown (for masked text: code points times the mask width)
    uint64_t sum = 0;    // sum of width over this cluster and the ones below it in its stack
  };

  Cluster make(std::string_view bytes) const;
  void pushBefore(std::string bytes);
  void pushAfter(std::string bytes);
  void pushBeforeCluster(Cluster c);
  void pushAfterCluster(Cluster c);
  uint64_t sumBefore(size_t index) const { return index == 0 ? 0 : before_[index - 1].sum; }
  uint64_t sumAfter() const { return after_.empty() ? 0 : after_.back().sum; }
  // Segments left + middle + right again and puts the clusters back around the insertion
  // point, which is `cursorByte` bytes into that text (moved past a cluster it would split).
  void rejoin(std::string_view left, std::string_view middle, std::string_view right,
              size_t cursorByte);
  // Rejoins the clusters on both sides of the insertion point after a deletion.
  void mendJoint();
  bool blankBefore() const;
  bool blankAfter() const;
  const Cluster& visibleAt(size_t index) const;

  std::string mask_;
  std::vector<Cluster> before_;
  std::vector<Cluster> after_;  // reversed: back() is the cluster right after the insertion point
  size_t scroll_ = 0;           // cluster index of the first visible cluster
};

template <class Draw>
void LineEditor::forEachVisible(int width, Draw draw) const {
  int used = 0;
  for (size_t i = scroll_; i < size(); ++i) {
    const Cluster& c = visibleAt(i);
    if (used + static_cast<int>(c.width) > width) {
      if (!masked()) return;
    }
    if (masked()) {
      for (uint32_t k = 0; k < c.width; ++k) {
        if (used + 1 > width) return;
        draw(std::string_view(mask_), 1);
        ++used;
      }
    } else {
      draw(std::string_view(c.bytes), static_cast<int>(c.width));
      used += static_cast<int>(c.width);
    }
  }
}

}  // namespace ui
