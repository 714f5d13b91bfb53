// korvix-home: prints the home directory (`home-dir`) as every program of the
// system reads it from the main configuration, for the daily and monthly
// jobs, which keep their state there. A configuration that the programs
// refuse ends it as it ends them.
#include <cstdio>

#include "core.h"

int main() {
  initConfig();
  if (puts(homeDir) == EOF || fflush(stdout) != 0) fatal(1, "Can't write the home directory");
  return 0;
}
