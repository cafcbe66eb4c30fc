// A byte sink that keeps every byte it is given, for reading back what a writer wrote.
#pragma once

#include "wave/base/ByteIO.h"

#include <cstddef>
#include <vector>

namespace tamzu::test {

class VectorSink final : public ByteSink {
public:
    void Write(const void* p, std::size_t n) override {
        const auto* b = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    bool Failed() const override { return false; }
    std::vector<unsigned char> bytes;
};

} // namespace tamzu::test
