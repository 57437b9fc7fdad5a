#include "cmd/cmd.h"

namespace cmd {

void loadForm() {}

}  // namespace cmd
