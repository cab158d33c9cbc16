// libFuzzer target: see fuzz/include/fuzz/routines.h.
#include <cstdlib>

#include "fuzz/routines.h"

// Binds the conversion libraries, not the player's, once. Aborting on failure keeps the fuzzer
// from running inputs against unbound slots.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!fuzz::Prepare(false)) std::abort();
  return 0;
}

// Always returns 0; crashes and sanitizer reports are the findings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ProbeBytes(data, size);
  return 0;
}
