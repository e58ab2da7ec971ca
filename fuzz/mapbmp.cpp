// Reads arbitrary bytes as a bmp map picture and checks what every reader promises.

#include "fuzz/MapFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzMapReader(ReadBmpImage, data, size);
}
