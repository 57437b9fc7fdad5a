/*
 * Paints a panel's background, border and title into a cell buffer and returns the area left for
 * content. Without a border the whole area is filled and returned, and neither title nor focus
 * shows. With one, the inside is one cell smaller on each side, and focus switches the lines from
 * single to double. The title is drawn last, over the top line.
 */
#include "ui/frame.h"

#include "ui/text.h"

namespace ui {
namespace {

struct Lines {
  const char* horizontal;
  const char* vertical;
  const char* topLeft;
  const char* topRight;
  const char* bottomLeft;
  const char* bottomRight;
};

constexpr Lines kSingle{"─", "│", "┌", "┐", "└", "┘"};
constexpr Lines kDouble{"═", "║", "╔", "╗", "╚", "╝"};

}  // namespace

Rect Frame::draw(CellBuffer& buffer, const Rect& area, bool focused) const {
  Rect clip = area.intersect(buffer.bounds());
  term::Style fill{term::kDefaultColor, background_, term::kAttrNone};
  if (!border_) {
    buffer.fill(area, fill);
    return area;
  }
  Rect inner = area.inset(1);
  buffer.fill(inner, fill);
  if (area.w <= 0 || area.h <= 0) return inner;
  const Lines& lines = focused ? kDouble : kSingle;
  term::Style line{borderColor_, term::kDefaultColor, term::kAttrNone};
  int right = area.right() - 1;
  int bottom = area.bottom() - 1;
  // The loops leave out the corner cells, which are put afterwards.
  for (int x = area.x + 1; x < right; ++x) {
    buffer.put(x, area.y, lines.horizontal, 1, line, clip);
    buffer.put(x, bottom, lines.horizontal, 1, line, clip);
  }
  for (int y = area.y + 1; y < bottom; ++y) {
    buffer.put(area.x, y, lines.vertical, 1, line, clip);
    buffer.put(right, y, lines.vertical, 1, line, clip);
  }
  buffer.put(area.x, area.y, lines.topLeft, 1, line, clip);
  buffer.put(right, area.y, lines.topRight, 1, line, clip);
  buffer.put(area.x, bottom, lines.bottomLeft, 1, line, clip);
  buffer.put(right, bottom, lines.bottomRight, 1, line, clip);

  // The title sits between the corners; one too long for them is cut and ends in "…", or in
  // "$" (the mark editors use for a cut line) where only ASCII may reach the terminal.
  int room = area.w - 2;
  if (title_.empty() || room <= 0) return inner;
  std::string shown;
  int width = textWidth(title_);
  if (width > room) {
    width = 0;
    for (size_t pos = 0; pos < title_.size();) {
      size_t end = clusterEnd(title_, pos);
      int w = displayWidth(std::string_view(title_).substr(pos, end - pos));
      // One cell is held back for the mark: with room 5, an eight-cell "Settings" keeps "Sett" and
      // the mark fills the fifth.
      if (width + w > room - 1) break;
      shown.append(title_, pos, end - pos);
      width += w;
      pos = end;
    }
    shown += asciiOnly_ ? "$" : "…";
    width += 1;
  } else {
    shown = title_;
  }
  int x = area.x + 1;
  // An odd spare cell ends up on the right: room 10 and width 5 shift the title by 2.
  if (titleAlign_ == kAlignCenter) x += (room - width) / 2;
  if (titleAlign_ == kAlignRight) x += room - width;
  term::Style title{titleColor_, term::kDefaultColor, term::kAttrNone};
  // The clip leaves out both corners, so the title can't overwrite them.
  Rect titleClip{area.x + 1, area.y, room, 1};
  buffer.print(x, area.y, shown, title, titleClip.intersect(clip));
  return inner;
}

}  // namespace ui
