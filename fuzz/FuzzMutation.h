#pragma once

// What the custom mutators share: a well-formed input they built takes the place of the current
// one, which libFuzzer's own mutation then damages in later rounds.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// Puts built into data when it is not empty and fits, else mutates data as libFuzzer would.
// Returns the new input's size.
inline size_t handOver(const QByteArray& built, uint8_t* data, size_t size, size_t maxSize)
{
    if (built.isEmpty() || size_t(built.size()) > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, built.constData(), size_t(built.size()));
    return size_t(built.size());
}
