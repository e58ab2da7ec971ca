// Reads arbitrary bytes as a gif map picture and checks what every reader promises.

#include "fuzz/MapFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzMapReader(ReadGifImage, data, size);
}
