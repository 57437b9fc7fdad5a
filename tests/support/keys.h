/*
 * Each helper fills a default KeyEvent directly, without going through the decoder.
 */
#pragma once
// Short names for the key events tests send.

#include <string>

#include "term/event.h"
#include "ui/text.h"
#include "base/utf8.h"

namespace keys {

inline term::KeyEvent ch(char32_t c) {
  term::KeyEvent k;
  k.ch = c;
  base::appendUtf8(k.text, c);
  return k;
}
// Leaves text untouched: ctrl('c') carries ch 'c', not control byte 3.
inline term::KeyEvent ctrl(char c) {
  term::KeyEvent k;
  k.ch = static_cast<char32_t>(c);
  k.ctrl = true;
  return k;
}
// Built on ch(), so alt('b') still carries the text "b".
inline term::KeyEvent alt(char32_t c) {
  term::KeyEvent k = ch(c);
  k.alt = true;
  return k;
}
inline term::KeyEvent key(term::Key key, bool alt = false) {
  term::KeyEvent k;
  k.key = key;
  k.alt = alt;
  return k;
}

}  // namespace keys
