// libFuzzer entry: every input goes through the load and the whole conversion.
#include "fuzz/FuzzOne.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p, std::size_t n) {
    tamzu::fuzz::FuzzOne(p, n);
    return 0;
}
