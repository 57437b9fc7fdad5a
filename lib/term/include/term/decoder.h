#pragma once
// Turns the bytes a terminal sends into events. It is a pure object: bytes go in, events come
// out, and a sequence cut between two reads is kept until the rest arrives. A lone Escape cannot
// be told from the start of a sequence by its bytes alone, so it waits until the caller says the
// short pause after it has passed (timeout()). Between the bracketed-paste markers nothing is
// decoded: the bytes come out as PasteEvent text, however long the paste.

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
  /// A broken sequence (cut short by the pause, longer than kMaxSequence, or broken by a byte no
  /// sequence holds) gives no event at all: it is dropped, and only its stray byte starts anew.
  void feed(std::string_view bytes, std::vector<Event>& out);
  /// True while bytes wait for the rest of a sequence or of a paste (the caller should arm the
  /// short timer).
  bool pending() const { return !buffer_.empty() || !paste_.empty(); }
  /// The pause after the waiting bytes has passed: they are taken as they are (a lone ESC is
  /// the Escape key, a cut UTF-8 sequence U+FFFD, pasted text so far a PasteEvent).
  void timeout(std::vector<Event>& out);

  /// The longest sequence kept waiting; anything longer is not a sequence we know. A paste is
  /// not a sequence and has no bound.
  static constexpr size_t kMaxSequence = 64;
  /// Pasted text comes out in pieces of at most this many bytes.
  static constexpr size_t kPasteChunk = 4096;

 private:
  struct KeyString {
    std::string bytes;
    Key key;
  };
  // What one reader made of the bytes at the start of its input.
  struct Step {
    enum class Kind {
      kIncomplete,  // they may start something longer: wait for more (never when final)
      kNotMine,     // this reader does not read them: let the next one try
      kEvent,       // `used` bytes read, their events appended
      kDropped,     // `used` bytes are a broken sequence (cut short, too long, a stray byte
                    // inside): taken off the input, no event
    };
    Kind kind;
    size_t used = 0;
    static Step incomplete() { return {Kind::kIncomplete}; }
    static Step notMine() { return {Kind::kNotMine}; }
    static Step event(size_t used) { return {Kind::kEvent, used}; }
    static Step dropped(size_t used) { return {Kind::kDropped, used}; }
    bool taken() const { return kind == Kind::kEvent || kind == Kind::kDropped; }
  };
  Step decodeOne(std::string_view in, bool final, std::vector<Event>& out);
  Step decodeKeyString(std::string_view in, bool final, std::vector<Event>& out);
  Step decodeEscape(std::string_view in, bool final, std::vector<Event>& out);
  Step decodeCsi(std::string_view in, bool final, std::vector<Event>& out);
  Step decodeSs3(std::string_view in, bool final, std::vector<Event>& out);
  Step decodeAltPrefix(std::string_view in, bool final, std::vector<Event>& out);
  Step decodeText(std::string_view in, bool final, std::vector<Event>& out);
  // Inside a paste: takes the bytes from `pos` up to the end marker. Returns where decoding
  // goes on; buffer_.size() when the end marker has not come yet.
  size_t takePaste(size_t pos, bool final, std::vector<Event>& out);
  void appendPasted(std::string_view text, std::vector<Event>& out);
  void flushPaste(bool all, std::vector<Event>& out);
  void run(bool final, std::vector<Event>& out);

  std::vector<KeyString> keys_;
  std::string buffer_;
  bool pasting_ = false;
  std::string paste_;  // pasted text not yet handed out
};

}  // namespace term
