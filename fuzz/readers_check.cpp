// Holds the fuzz build's list of settings readers (MIRTH_FUZZ_READERS in fuzz/CMakeLists.txt,
// written out as fuzz_readers.h) against the table of formats: compiled in every build, so that
// a reader added to the table without a fuzz target, or a target left naming a reader or an
// extension the table no longer has, stops the build instead of leaving a reader unfuzzed.

#include <string_view>

#include "fuzz_readers.h"
#include "settings/formats.h"

namespace {

struct Fuzzed {
  settings::Reader read;
  std::string_view extension;
};

constexpr Fuzzed kFuzzed[] = {
#define MIRTH_FUZZED(reader, extension) {settings::reader, extension},
    MIRTH_FUZZ_READERS(MIRTH_FUZZED)
#undef MIRTH_FUZZED
};

consteval bool everyReaderHasATarget() {
  for (const settings::Format& format : settings::kFormats) {
    bool fuzzed = false;
    for (const Fuzzed& target : kFuzzed) fuzzed = fuzzed || target.read == format.read;
    if (!fuzzed) return false;
  }
  return true;
}

consteval bool everyTargetReadsItsReader() {
  for (const Fuzzed& target : kFuzzed) {
    const settings::Format* format = nullptr;
    for (const settings::Format& f : settings::kFormats) {
      if (f.extension == target.extension) format = &f;
    }
    if (format == nullptr || format->read != target.read) return false;
  }
  return true;
}

consteval bool oneTargetPerReader() {
  for (size_t i = 0; i < std::size(kFuzzed); ++i) {
    for (size_t j = i + 1; j < std::size(kFuzzed); ++j) {
      if (kFuzzed[i].read == kFuzzed[j].read) return false;
    }
  }
  return true;
}

static_assert(everyReaderHasATarget(),
              "a reader in settings/formats.h has no fuzz target: add it to MIRTH_FUZZ_READERS "
              "in fuzz/CMakeLists.txt");
static_assert(
    everyTargetReadsItsReader(),
    "MIRTH_FUZZ_READERS in fuzz/CMakeLists.txt names an extension that settings/formats.h "
    "does not read with that reader");
static_assert(oneTargetPerReader(),
              "MIRTH_FUZZ_READERS in fuzz/CMakeLists.txt names a reader twice");

}  // namespace
