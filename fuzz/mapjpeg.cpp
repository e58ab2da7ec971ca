// Reads arbitrary bytes as a jpeg map picture and checks what every reader promises.

#include "fuzz/MapFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzMapReader(ReadJpegImage, data, size);
}
