// Fuzz targets whose code logs: the library logs at info level, and fuzzing
// wants only its errors.
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("LOG_LEVEL", "error", 0);
  return 0;
}
