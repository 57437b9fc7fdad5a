/*
 * Runs the command tree; the status is 0 whenever Execute returns.
 */
#include "cmd/cmd.h"

int main(int argc, char** argv) {
  cmd::Execute(argc, argv);
  return 0;
}
