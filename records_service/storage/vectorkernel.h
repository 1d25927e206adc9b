#pragma once

#include <cstddef>

// The dot product of two float32 arrays in float arithmetic, for ranking many vectors
// against one; picked once for the processor it runs on (AVX-512, AVX2 with FMA, or
// plain code). Its error is below `count` * 2^-23 * |a| * |b|.
namespace vectorkernel {

float dot(const float* a, const float* b, std::size_t count);

// Which of the three is in use, for benchmarks.
const char* name();

} // namespace vectorkernel
