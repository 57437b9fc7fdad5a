#include "ui/line_editor.h"

#include <algorithm>

#include "base/utf8.h"
#include "ui/text.h"

namespace ui {
namespace {

// A block that grows past this many clusters is cut into blocks of half as many: small enough
// that an insertion moves little, large enough that a walk over the blocks of a long text stays
// short.
constexpr size_t kMaxBlock = 512;

}  // namespace

LineEditor::LineEditor(std::string mask) : mask_(std::move(mask)) {}

LineEditor::Cluster LineEditor::make(std::string_view bytes) const {
  Cluster c;
  c.bytes.assign(bytes);
  c.width = masked() ? static_cast<uint32_t>(codePointCount(bytes))
                     : static_cast<uint32_t>(displayWidth(bytes));
  return c;
}

LineEditor::Pos LineEditor::locate(size_t index) const {
  Pos p;
  for (; p.block < blocks_.size(); ++p.block) {
    size_t n = blocks_[p.block].clusters.size();
    if (index < n) {
      p.offset = index;
      return p;
    }
    index -= n;
  }
  return Pos{blocks_.size(), 0};
}

const LineEditor::Cluster& LineEditor::at(size_t index) const { return at(locate(index)); }

LineEditor::Pos LineEditor::next(Pos pos) const {
  if (++pos.offset < blocks_[pos.block].clusters.size()) return pos;
  return Pos{pos.block + 1, 0};
}

uint64_t LineEditor::widthBefore(size_t index) const {
  uint64_t sum = 0;
  for (const Block& b : blocks_) {
    if (index >= b.clusters.size()) {
      sum += b.width;
      index -= b.clusters.size();
      continue;
    }
    for (size_t i = 0; i < index; ++i) sum += b.clusters[i].width;
    break;
  }
  return sum;
}

size_t LineEditor::firstReaching(uint64_t target) const {
  if (target == 0) return 0;
  uint64_t sum = 0;
  size_t index = 0;
  for (const Block& b : blocks_) {
    if (sum + b.width < target) {
      sum += b.width;
      index += b.clusters.size();
      continue;
    }
    for (const Cluster& c : b.clusters) {
      sum += c.width;
      ++index;
      if (sum >= target) return index;
    }
  }
  return size_;
}

void LineEditor::replace(size_t from, size_t to, std::vector<Cluster> clusters) {
  // Take out [from, to): it may span blocks.
  size_t left = to - from;
  Pos p = locate(from);
  while (left > 0 && p.block < blocks_.size()) {
    Block& b = blocks_[p.block];
    size_t n = std::min(left, b.clusters.size() - p.offset);
    auto first = b.clusters.begin() + static_cast<long>(p.offset);
    for (auto it = first; it != first + static_cast<long>(n); ++it) b.width -= it->width;
    b.clusters.erase(first, first + static_cast<long>(n));
    left -= n;
    size_ -= n;
    if (b.clusters.empty()) {
      blocks_.erase(blocks_.begin() + static_cast<long>(p.block));
    } else if (p.offset == b.clusters.size()) {
      p = Pos{p.block + 1, 0};
    }
  }
  if (clusters.empty()) return;
  // Put the new ones in at `from`: into the block holding that index, or at the end of the
  // block before it when it is one past a block's end.
  if (blocks_.empty()) blocks_.emplace_back();
  p = from == size_ ? Pos{blocks_.size() - 1, blocks_.back().clusters.size()} : locate(from);
  Block& b = blocks_[p.block];
  for (const Cluster& c : clusters) b.width += c.width;
  size_ += clusters.size();
  b.clusters.insert(b.clusters.begin() + static_cast<long>(p.offset),
                    std::make_move_iterator(clusters.begin()),
                    std::make_move_iterator(clusters.end()));
  // Split what grew too long into blocks of half the limit.
  if (b.clusters.size() <= kMaxBlock) return;
  std::vector<Cluster> all = std::move(b.clusters);
  std::vector<Block> pieces;
  for (size_t i = 0; i < all.size(); i += kMaxBlock / 2) {
    Block piece;
    size_t end = std::min(all.size(), i + kMaxBlock / 2);
    for (size_t k = i; k < end; ++k) {
      piece.width += all[k].width;
      piece.clusters.push_back(std::move(all[k]));
    }
    pieces.push_back(std::move(piece));
  }
  auto where = blocks_.erase(blocks_.begin() + static_cast<long>(p.block));
  blocks_.insert(where, std::make_move_iterator(pieces.begin()),
                 std::make_move_iterator(pieces.end()));
}

void LineEditor::setText(std::string_view text) {
  blocks_.clear();
  size_ = 0;
  cursor_ = 0;
  scroll_ = 0;
  std::vector<Cluster> clusters;
  for (std::string_view cluster : splitClusters(text)) clusters.push_back(make(cluster));
  cursor_ = clusters.size();
  replace(0, 0, std::move(clusters));
}

std::string LineEditor::text() const {
  std::string out;
  for (const Block& b : blocks_) {
    for (const Cluster& c : b.clusters) out += c.bytes;
  }
  return out;
}

void LineEditor::resegment(size_t from, size_t to, std::string_view middle) {
  std::string joined;
  for (size_t i = from; i < cursor_; ++i) joined += at(i).bytes;
  joined += middle;
  size_t cursorByte = joined.size();
  for (size_t i = cursor_; i < to; ++i) joined += at(i).bytes;
  std::vector<std::string> clusters;
  size_t split = 0;  // clusters [0, split) go before the insertion point
  for (size_t pos = 0; pos < joined.size();) {
    size_t end = clusterEnd(joined, pos);
    if (pos < cursorByte) split = clusters.size() + 1;
    clusters.emplace_back(joined, pos, end - pos);
    pos = end;
  }
  // Keep taking the next cluster while it no longer starts a cluster of its own (a joiner after
  // an emoji, the count of regional indicators).
  while (!clusters.empty() && to < size_) {
    std::string probe = clusters.back() + at(to).bytes;
    if (clusterEnd(probe, 0) == clusters.back().size()) break;
    ++to;
    size_t lastStart = clusters.size() - 1;
    clusters.pop_back();
    for (size_t pos = 0; pos < probe.size();) {
      size_t end = clusterEnd(probe, pos);
      clusters.emplace_back(probe, pos, end - pos);
      pos = end;
    }
    // The first piece starts where the old last cluster did: before the insertion point only
    // if that one was.
    if (split > lastStart) split = lastStart + 1;
  }
  std::vector<Cluster> made;
  made.reserve(clusters.size());
  for (const std::string& c : clusters) made.push_back(make(c));
  replace(from, to, std::move(made));
  cursor_ = from + split;
}

void LineEditor::insert(char32_t cp) {
  if (!isPrintable(cp)) return;
  std::string middle;
  base::appendUtf8(middle, cp);
  insertText(middle);
}

void LineEditor::insertText(std::string_view text) {
  if (text.empty()) return;
  // Only the neighbours can join with the new text, so only they are segmented again.
  size_t from = cursor_ > 0 ? cursor_ - 1 : 0;
  size_t to = std::min(size_, cursor_ + 1);
  resegment(from, to, text);
}

void LineEditor::mendJoint() {
  if (cursor_ == 0 || cursor_ >= size_) return;
  const std::string& l = at(cursor_ - 1).bytes;
  // Most deletions leave neighbours that stay apart; check that before rebuilding them.
  std::string joined = l + at(cursor_).bytes;
  if (clusterEnd(joined, 0) == l.size()) return;
  resegment(cursor_ - 1, cursor_ + 1, {});
}

void LineEditor::moveLeft() {
  if (cursor_ > 0) --cursor_;
}

void LineEditor::moveRight() {
  if (cursor_ < size_) ++cursor_;
}

void LineEditor::moveHome() { cursor_ = 0; }

void LineEditor::moveEnd() { cursor_ = size_; }

void LineEditor::moveTo(size_t index) { cursor_ = std::min(index, size_); }

size_t LineEditor::wordStartBefore(size_t index) const {
  if (index == 0) return 0;
  // Walk back from the cluster before `index`, block by block.
  Pos p = locate(index - 1);
  auto blank = [&] { return isBlank(firstCodePoint(at(p).bytes)); };
  auto back = [&] {
    --index;
    if (index == 0) return false;
    if (p.offset > 0) {
      --p.offset;
    } else {
      --p.block;
      p.offset = blocks_[p.block].clusters.size() - 1;
    }
    return true;
  };
  bool more = true;
  while (more && blank()) more = back();
  while (more && !blank()) more = back();
  // Stopped on a blank before the word (or ran out at the start).
  return more ? index : 0;
}

void LineEditor::moveWordLeft() { cursor_ = wordStartBefore(cursor_); }

void LineEditor::moveWordRight() {
  if (cursor_ >= size_) return;
  Pos p = locate(cursor_);
  auto blank = [&] { return isBlank(firstCodePoint(at(p).bytes)); };
  while (p.block < blocks_.size() && !blank()) {
    p = next(p);
    ++cursor_;
  }
  while (p.block < blocks_.size() && blank()) {
    p = next(p);
    ++cursor_;
  }
}

void LineEditor::backspace() {
  if (cursor_ == 0) return;
  replace(cursor_ - 1, cursor_, {});
  --cursor_;
  mendJoint();
}

void LineEditor::deleteForward() {
  if (cursor_ >= size_) return;
  replace(cursor_, cursor_ + 1, {});
  mendJoint();
}

void LineEditor::deleteToEnd() { replace(cursor_, size_, {}); }

void LineEditor::deleteAll() {
  blocks_.clear();
  size_ = 0;
  cursor_ = 0;
  scroll_ = 0;
}

void LineEditor::deleteWordBefore() {
  size_t start = wordStartBefore(cursor_);
  replace(start, cursor_, {});
  cursor_ = start;
  mendJoint();
}

void LineEditor::layout(int width) {
  size_t cur = cursor_;
  scroll_ = std::min(scroll_, cur);
  if (width <= 0) {
    scroll_ = cur;
    return;
  }
  uint64_t room = static_cast<uint64_t>(width - 1);  // the insertion point takes a cell
  uint64_t atCursor = widthBefore(cur);
  uint64_t total = 0;
  for (const Block& b : blocks_) total += b.width;
  // Keeping the insertion point in view needs at least this start...
  size_t minStart = atCursor > room ? firstReaching(atCursor - room) : 0;
  // ...and a start no later than this one leaves no empty cells after the text.
  size_t fillStart = total > room ? firstReaching(total - room) : 0;
  scroll_ = std::min(scroll_, fillStart);
  scroll_ = std::max(scroll_, minStart);
  scroll_ = std::min(scroll_, cur);
}

int LineEditor::cursorColumn() const {
  return static_cast<int>(widthBefore(cursor_) - widthBefore(scroll_));
}

size_t LineEditor::indexAtColumn(int width, int column) const {
  int used = 0;
  size_t i = scroll_;
  for (Pos p = locate(scroll_); p.block < blocks_.size() && used < width; p = next(p), ++i) {
    used += static_cast<int>(at(p).width);
    if (column < used) return i;
  }
  return size_;
}

}  // namespace ui
