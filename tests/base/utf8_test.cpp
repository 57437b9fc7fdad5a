#include "base/utf8.h"

#include <gtest/gtest.h>

namespace {

using Status = base::Utf8Step::Status;

TEST(DecodeUtf8, ValidInvalidAndTruncatedSequences) {
  struct Case {
    std::string_view bytes;
    Status status;
    char32_t cp;
    size_t length;
  } cases[] = {
      {"A", Status::kValid, U'A', 1},
      {"\xc3\xa9", Status::kValid, 0xE9, 2},
      {"\xe3\x83\x84", Status::kValid, 0x30C4, 3},
      {"\xf0\x9f\x98\x80", Status::kValid, 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", Status::kValid, 0x10FFFF, 4},
      {"\x80", Status::kInvalid, 0, 1},              // stray continuation
      {"\xc0\xaf", Status::kInvalid, 0, 1},          // overlong lead
      {"\xe0\x80\xaf", Status::kInvalid, 0, 1},      // overlong three-byte form
      {"\xed\xa0\x80", Status::kInvalid, 0, 1},      // surrogate
      {"\xf4\x90\x80\x80", Status::kInvalid, 0, 1},  // above U+10FFFF
      {"\xe2\x82\x41", Status::kInvalid, 0, 2},      // the maximal ill-formed part
      {"\xff", Status::kInvalid, 0, 1},
      {"\xe2\x82", Status::kTruncated, 0, 2},
      {"\xf0\x9f\x98", Status::kTruncated, 0, 3},
      // Each length's first and last code point, what lies just past them, and the overlong
      // form of the code point just below each length's range.
      {"\x7f", Status::kValid, 0x7F, 1},
      {"\xc2\x80", Status::kValid, 0x80, 2},
      {"\xc1\xbf", Status::kInvalid, 0, 1},  // U+007F in two bytes
      {"\xdf\xbf", Status::kValid, 0x7FF, 2},
      {"\xe0\xa0\x80", Status::kValid, 0x800, 3},
      {"\xe0\x9f\xbf", Status::kInvalid, 0, 1},  // U+07FF in three bytes
      {"\xed\x9f\xbf", Status::kValid, 0xD7FF, 3},
      {"\xed\xbf\xbf", Status::kInvalid, 0, 1},  // the last surrogate
      {"\xee\x80\x80", Status::kValid, 0xE000, 3},
      {"\xef\xbf\xbf", Status::kValid, 0xFFFF, 3},
      {"\xf0\x90\x80\x80", Status::kValid, 0x10000, 4},
      {"\xf0\x8f\xbf\xbf", Status::kInvalid, 0, 1},  // U+FFFF in four bytes
      {"\xf5\x80\x80\x80", Status::kInvalid, 0, 1},  // a lead above U+10FFFF
      // A continuation byte is 0x80 to 0xBF wherever it stands.
      {"\xc2\x7f", Status::kInvalid, 0, 1},
      {"\xc2\xc0", Status::kInvalid, 0, 1},
      {"\xe1\x80\xc0", Status::kInvalid, 0, 2},
      {"\xf1\x80\x80\xc0", Status::kInvalid, 0, 3},
  };
  for (const auto& c : cases) {
    base::Utf8Step step = base::decodeUtf8(c.bytes, 0);
    EXPECT_EQ(step.status, c.status) << testing::PrintToString(c.bytes);
    EXPECT_EQ(step.length, c.length) << testing::PrintToString(c.bytes);
    if (c.status == Status::kValid) {
      EXPECT_EQ(step.cp, c.cp);
    }
  }
}

TEST(Utf8, EncodingRoundTripsAndValidation) {
  for (char32_t cp : {U'\0', U'z', char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFD},
                      char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string text;
    base::appendUtf8(text, cp);
    base::Utf8Step step = base::decodeUtf8(text, 0);
    ASSERT_TRUE(step.valid());
    EXPECT_EQ(step.cp, cp);
    EXPECT_EQ(step.length, text.size());
  }
  EXPECT_TRUE(base::isValidUtf8("plain \xe3\x83\x84 text"));
  EXPECT_FALSE(base::isValidUtf8("cut \xe3\x83"));
  EXPECT_FALSE(base::isValidUtf8("\xed\xbf\xbf"));
}

}  // namespace
