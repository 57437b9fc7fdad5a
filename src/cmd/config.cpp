#include "cmd/cmd.h"

namespace cmd {

void initConfig() { directoryInit(); }

}  // namespace cmd
