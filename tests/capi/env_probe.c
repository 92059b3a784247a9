/* Prints what the library reports about its environment, one item a line. */
#include <stdio.h>

#include "morvix/morvix.h"

int main(void) {
  char* info = GetBuildInfo();
  char* stats = GetMemoryStats();
  printf("lambda=%d\n%s\n%s\n", IsLambdaEnvironment(), info, stats);
  ForceGarbageCollection();
  FreeString(info);
  FreeString(stats);
  return 0;
}
