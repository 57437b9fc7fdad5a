#pragma once
// Generated help and usage text. Separate from the model so the layout lives in one place.

#include <string>

namespace cli {

class Command;

/// The long (or short) description without trailing white space and an empty line, then the usage
/// block.
std::string helpText(const Command& command);
/// "Usage:", the command list, "Flags:", "Global Flags:" and the closing hint; ends with a line
/// feed.
std::string usageText(const Command& command);

}  // namespace cli
