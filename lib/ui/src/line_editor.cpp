#include "ui/line_editor.h"

#include <algorithm>

#include "base/utf8.h"
#include "ui/text.h"

namespace ui {

LineEditor::LineEditor(std::string mask) : mask_(std::move(mask)) {}

LineEditor::Cluster LineEditor::make(std::string_view bytes) const {
  Cluster c;
  c.bytes.assign(bytes);
  c.width = masked() ? static_cast<uint32_t>(codePointCount(bytes))
                     : static_cast<uint32_t>(displayWidth(bytes));
  return c;
}

void LineEditor::pushBeforeCluster(Cluster c) {
  c.sum = sumBefore(before_.size()) + c.width;
  before_.push_back(std::move(c));
}

void LineEditor::pushAfterCluster(Cluster c) {
  c.sum = sumAfter() + c.width;
  after_.push_back(std::move(c));
}

void LineEditor::pushBefore(std::string bytes) { pushBeforeCluster(make(bytes)); }
void LineEditor::pushAfter(std::string bytes) { pushAfterCluster(make(bytes)); }

void LineEditor::setText(std::string_view text) {
  before_.clear();
  after_.clear();
  scroll_ = 0;
  for (std::string_view cluster : splitClusters(text)) pushBeforeCluster(make(cluster));
}

std::string LineEditor::text() const {
  std::string out;
  for (const Cluster& c : before_) out += c.bytes;
  for (auto it = after_.rbegin(); it != after_.rend(); ++it) out += it->bytes;
  return out;
}

void LineEditor::rejoin(std::string_view left, std::string_view middle, std::string_view right,
                        size_t cursorByte) {
  std::string joined;
  joined.reserve(left.size() + middle.size() + right.size());
  joined.append(left).append(middle).append(right);
  std::vector<std::string> clusters;
  size_t split = 0;  // clusters [0, split) go before the insertion point
  for (size_t pos = 0; pos < joined.size();) {
    size_t end = clusterEnd(joined, pos);
    if (pos < cursorByte) split = clusters.size() + 1;
    clusters.emplace_back(joined, pos, end - pos);
    pos = end;
  }
  // Where a cluster ends depends on what comes before it (a joiner after an emoji, the count
  // of regional indicators), so a change can carry on into the clusters after the ones taken
  // out: keep taking the next one while it no longer starts a cluster of its own.
  while (!clusters.empty() && !after_.empty()) {
    std::string probe = clusters.back() + after_.back().bytes;
    if (clusterEnd(probe, 0) == clusters.back().size()) break;
    after_.pop_back();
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
  for (size_t i = 0; i < split; ++i) pushBeforeCluster(make(clusters[i]));
  for (size_t i = clusters.size(); i > split; --i) pushAfterCluster(make(clusters[i - 1]));
}

void LineEditor::insert(char32_t cp) {
  if (!isPrintable(cp)) return;
  std::string middle;
  base::appendUtf8(middle, cp);
  // Only the neighbours can join with the new code point, so only they are segmented again.
  std::string left, right;
  if (!before_.empty()) {
    left = std::move(before_.back().bytes);
    before_.pop_back();
  }
  if (!after_.empty()) {
    right = std::move(after_.back().bytes);
    after_.pop_back();
  }
  rejoin(left, middle, right, left.size() + middle.size());
}

void LineEditor::mendJoint() {
  if (before_.empty() || after_.empty()) return;
  const std::string& l = before_.back().bytes;
  const std::string& r = after_.back().bytes;
  // Most deletions leave neighbours that stay apart; check that before rebuilding them.
  std::string joined = l + r;
  if (clusterEnd(joined, 0) == l.size()) return;
  std::string left = std::move(before_.back().bytes);
  before_.pop_back();
  std::string right = std::move(after_.back().bytes);
  after_.pop_back();
  rejoin(left, {}, right, left.size());
}

void LineEditor::moveLeft() {
  if (before_.empty()) return;
  Cluster c = std::move(before_.back());
  before_.pop_back();
  pushAfterCluster(std::move(c));
}

void LineEditor::moveRight() {
  if (after_.empty()) return;
  Cluster c = std::move(after_.back());
  after_.pop_back();
  pushBeforeCluster(std::move(c));
}

void LineEditor::moveHome() {
  while (!before_.empty()) moveLeft();
}

void LineEditor::moveEnd() {
  while (!after_.empty()) moveRight();
}

void LineEditor::moveTo(size_t index) {
  index = std::min(index, size());
  while (before_.size() > index) moveLeft();
  while (before_.size() < index) moveRight();
}

bool LineEditor::blankBefore() const {
  return !before_.empty() && isBlank(firstCodePoint(before_.back().bytes));
}

bool LineEditor::blankAfter() const {
  return !after_.empty() && isBlank(firstCodePoint(after_.back().bytes));
}

void LineEditor::moveWordLeft() {
  while (blankBefore()) moveLeft();
  while (!before_.empty() && !blankBefore()) moveLeft();
}

void LineEditor::moveWordRight() {
  while (!after_.empty() && !blankAfter()) moveRight();
  while (blankAfter()) moveRight();
}

void LineEditor::backspace() {
  if (before_.empty()) return;
  before_.pop_back();
  mendJoint();
}

void LineEditor::deleteForward() {
  if (after_.empty()) return;
  after_.pop_back();
  mendJoint();
}

void LineEditor::deleteToEnd() { after_.clear(); }

void LineEditor::deleteAll() {
  before_.clear();
  after_.clear();
  scroll_ = 0;
}

void LineEditor::deleteWordBefore() {
  while (blankBefore()) before_.pop_back();
  while (!before_.empty() && !blankBefore()) before_.pop_back();
  mendJoint();
}

void LineEditor::layout(int width) {
  size_t cur = before_.size();
  scroll_ = std::min(scroll_, cur);
  if (width <= 0) {
    scroll_ = cur;
    return;
  }
  uint64_t room = static_cast<uint64_t>(width - 1);  // the insertion point takes a cell
  uint64_t atCursor = sumBefore(cur);
  // The smallest start index whose prefix sum reaches `target`; the prefix sums of the
  // clusters before the insertion point grow with the index.
  auto firstReaching = [&](uint64_t target) {
    size_t lo = 0, hi = cur;
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (sumBefore(mid) >= target) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  };
  // Keeping the insertion point in view needs at least this start...
  size_t minStart = atCursor > room ? firstReaching(atCursor - room) : 0;
  // ...and a start no later than this one leaves no empty cells after the text.
  uint64_t toEnd = atCursor + sumAfter();
  size_t fillStart = toEnd > room ? firstReaching(toEnd - room) : 0;
  scroll_ = std::min(scroll_, fillStart);
  scroll_ = std::max(scroll_, minStart);
  scroll_ = std::min(scroll_, cur);
}

int LineEditor::cursorColumn() const {
  return static_cast<int>(sumBefore(before_.size()) - sumBefore(scroll_));
}

const LineEditor::Cluster& LineEditor::visibleAt(size_t index) const {
  if (index < before_.size()) return before_[index];
  return after_[after_.size() - 1 - (index - before_.size())];
}

size_t LineEditor::indexAtColumn(int width, int column) const {
  int used = 0;
  for (size_t i = scroll_; i < size() && used < width; ++i) {
    used += static_cast<int>(visibleAt(i).width);
    if (column < used) return i;
  }
  return size();
}

}  // namespace ui
