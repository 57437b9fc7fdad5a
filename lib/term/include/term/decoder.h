#pragma once
// Turns the bytes a terminal sends into events. It is a pure object: bytes go in, events come
// out, and a sequence cut between two reads is kept until the rest arrives. A lone Escape cannot
// be told from the start of a sequence by its bytes alone, so it waits until the caller says the
// short pause after it has passed (timeout()).

#include <string>
#include <string_view>
#include <vector>

#include "term/description.h"
#include "term/event.h"

namespace term {

class Decoder {
 public:
  /// Decodes the common encodings (CSI and SS3 keys, rxvt and Linux console variants, SGR and
  /// X10 mouse reports, UTF-8 text) and, first, the key strings of `description` if given.
  explicit Decoder(const Description* description = nullptr);

  /// Decodes `bytes`, appending the complete events to `out`; an unfinished sequence waits.
  void feed(std::string_view bytes, std::vector<Event>& out);
  /// True while bytes wait for the rest of a sequence (the caller should arm the short timer).
  bool pending() const { return !buffer_.empty(); }
  /// The pause after the waiting bytes has passed: they are taken as they are (a lone ESC is
  /// the Escape key, a cut UTF-8 sequence U+FFFD).
  void timeout(std::vector<Event>& out);

  /// The longest sequence kept waiting; anything longer is not a sequence we know.
  static constexpr size_t kMaxSequence = 64;

 private:
  struct KeyString {
    std::string bytes;
    Key key;
  };
  // Decodes one event at the start of `in`. Returns the bytes used, or 0 when `in` may be the
  // start of a longer sequence and more bytes are needed (never 0 when `final`).
  size_t decodeOne(std::string_view in, bool final, std::vector<Event>& out);
  size_t decodeEscape(std::string_view in, bool final, std::vector<Event>& out);
  size_t decodeCsi(std::string_view in, bool final, std::vector<Event>& out);
  size_t decodeSs3(std::string_view in, bool final, std::vector<Event>& out);
  size_t decodeText(std::string_view in, bool final, std::vector<Event>& out);
  void run(bool final, std::vector<Event>& out);

  std::vector<KeyString> keys_;
  std::string buffer_;
};

}  // namespace term
