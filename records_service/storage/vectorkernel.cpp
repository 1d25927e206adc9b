/*
 * Computes float dot products with the widest instructions the processor offers. choose() tests
 * the processor once, during static initialisation, and dot() then calls the picked kernel through
 * a pointer. The three kernels take arrays of any length and alignment, but they add in different
 * orders, so their results may differ in the last bits.
 */
#include "vectorkernel.h"

#include <immintrin.h>

namespace vectorkernel {

namespace {

float dotPlain(const float* a, const float* b, std::size_t count)
{
    float partial[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        for (int k = 0; k < 8; ++k)
            partial[k] += a[i + k] * b[i + k];
    }
    float sum = 0;
    for (const float s : partial)
        sum += s;
    for (; i < count; ++i)
        sum += a[i] * b[i];
    return sum;
}

// The target attribute lets this one function use AVX2 and FMA whatever the build flags, so it may
// run only after choose() has found both.
__attribute__((target("avx2,fma"))) float dotAvx2(const float* a, const float* b, std::size_t count)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(),
           s3 = _mm256_setzero_ps();
    std::size_t i = 0;
    // Four separate sums let multiply-adds overlap instead of each waiting for the one before.
    // With count 100, three rounds take 96 elements and the last four go to the scalar loop.
    for (; i + 32 <= count; i += 32) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), s3);
    }
    for (; i + 8 <= count; i += 8)
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
    const __m256 s = _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3));
    // Folds eight lanes to four, then two, then one.
    __m128 h = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    h = _mm_add_ps(h, _mm_movehl_ps(h, h));
    h = _mm_add_ss(h, _mm_shuffle_ps(h, h, 1));
    float sum = _mm_cvtss_f32(h);
    for (; i < count; ++i)
        sum += a[i] * b[i];
    return sum;
}

__attribute__((target("avx512f"))) float dotAvx512(const float* a, const float* b, std::size_t count)
{
    __m512 s0 = _mm512_setzero_ps(), s1 = _mm512_setzero_ps(), s2 = _mm512_setzero_ps(),
           s3 = _mm512_setzero_ps();
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        s0 = _mm512_fmadd_ps(_mm512_loadu_ps(a + i), _mm512_loadu_ps(b + i), s0);
        s1 = _mm512_fmadd_ps(_mm512_loadu_ps(a + i + 16), _mm512_loadu_ps(b + i + 16), s1);
        s2 = _mm512_fmadd_ps(_mm512_loadu_ps(a + i + 32), _mm512_loadu_ps(b + i + 32), s2);
        s3 = _mm512_fmadd_ps(_mm512_loadu_ps(a + i + 48), _mm512_loadu_ps(b + i + 48), s3);
    }
    for (; i + 16 <= count; i += 16)
        s0 = _mm512_fmadd_ps(_mm512_loadu_ps(a + i), _mm512_loadu_ps(b + i), s0);
    if (i < count) {
        // Between 1 and 15 elements are left, so the shift fits. With count 70, i is 64 and the
        // mask is 0x3f: six lanes are loaded, and the masked ones are not read, which keeps the
        // load inside the arrays.
        const __mmask16 rest = __mmask16((1u << (count - i)) - 1);
        s1 = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(rest, a + i), _mm512_maskz_loadu_ps(rest, b + i), s1);
    }
    // Summed through memory: GCC 12's _mm512_reduce_add_ps warns inside its own header.
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, _mm512_add_ps(_mm512_add_ps(s0, s1), _mm512_add_ps(s2, s3)));
    float sum = 0;
    for (const float lane : lanes)
        sum += lane;
    return sum;
}

using Kernel = float (*)(const float*, const float*, std::size_t);

// Kernel and label are chosen as a pair, so name() matches what dot() runs.
struct Choice
{
    Kernel kernel;
    const char* name;
};

Choice choose()
{
    __builtin_cpu_init();
    // Widest first: a processor with AVX-512 would pass the AVX2 test as well.
    if (__builtin_cpu_supports("avx512f"))
        return {dotAvx512, "AVX-512"};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return {dotAvx2, "AVX2+FMA"};
    return {dotPlain, "plain"};
}

const Choice chosen = choose();

} // namespace

float dot(const float* a, const float* b, std::size_t count)
{
    return chosen.kernel(a, b, count);
}

const char* name()
{
    return chosen.name;
}

} // namespace vectorkernel
