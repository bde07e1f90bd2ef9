// A fuzz target for the one format named by FOTAVO_FUZZ_FORMAT, its id in
// display/decoders/Formats.def; the body, shared by all of them, is in
// format_fuzzer.cpp.
#include <cstddef>
#include <cstdint>

#ifndef FOTAVO_FUZZ_FORMAT
#error "FOTAVO_FUZZ_FORMAT names the format to fuzz, as in Formats.def"
#endif
#define FOTAVO_STRING(x) #x
#define FOTAVO_ID(x) FOTAVO_STRING(x)

int FuzzFormat(const char* id, const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return FuzzFormat(FOTAVO_ID(FOTAVO_FUZZ_FORMAT), data, size);
}
