/*
 * Provides the innermost float and int8 loops in a portable and an AVX2 form, gathers them into
 * tables of function pointers, and picks the table the process uses. The default path runs from
 * vector_kernels() through cpu_isa() to detect_cpu_isa(), which combines the environment limit
 * with what cpu_runs reports; function-local statics keep the result. The VNNI and AMX tables
 * share the AVX2 float loops and change the integer product along with the byte format it reads. A
 * caller must therefore take its quantizer and its tile product from the same table, since the two
 * agree on signed or unsigned bytes.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cpu/cpu_isa.h"
#include "cpu/int8_tiles.h"

#ifdef HALVORA_HAS_X86_KERNELS
#include <cpuid.h>
#include <immintrin.h>
#endif
#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace ctranslate2::engine {
namespace {

// Bodies shared by every instruction set: inlined into each per-set function, so the compiler generates
// code for that set (one fused multiply-add instruction for std::fma under AVX2, the exact library
// routine otherwise). flip is 0x80 for the kernels whose products take the bytes as signed (u - 128).
__attribute__((always_inline)) inline void quantize_shifted_body(const float* row, std::size_t cols, float scale,
                                                                 std::uint8_t* output, std::uint8_t flip = 0) {
    // The rounded value must lie in 0..255, because converting a float outside that range to a
    // byte is undefined; a product row[k] * scale within -127..127 gives 1..255. With the default
    // rounding mode ties go to even: 0.5 at scale 127 gives 191.5, stored as 192, and flipping the
    // top bit turns it into 64, which is 192 - 128.
    for (std::size_t k = 0; k < cols; ++k)
        output[k] = static_cast<std::uint8_t>(
            static_cast<std::uint8_t>(std::nearbyint(std::fma(row[k], scale, 128.0f))) ^ flip);
}

__attribute__((always_inline)) inline void dequantize_body(const std::int32_t* sums, const std::int32_t* compensation,
                                                           std::size_t cols, float inverse_row_scale,
                                                           const float* column_scales, float* output) {
    // The compensation is added as an integer, before the conversion: a float holds integers
    // exactly only up to 2^24, so converting the two terms separately could round each. Sum 1000
    // with compensation -200, inverse row scale 0.5 and column scale 4 gives 800 * 0.5 / 4 = 100.
    if (compensation == nullptr)
        for (std::size_t k = 0; k < cols; ++k)
            output[k] = static_cast<float>(sums[k]) * inverse_row_scale / column_scales[k];
    else
        for (std::size_t k = 0; k < cols; ++k)
            output[k] = static_cast<float>(sums[k] + compensation[k]) * inverse_row_scale / column_scales[k];
}

// Portable kernels. Sums keep eight partial sums combined in the same order as the AVX2 kernels.
typedef float Float4 __attribute__((vector_size(16)));

// Copying through memcpy accepts a pointer of any alignment, whereas dereferencing a Float4
// pointer would require 16-byte alignment.
Float4 load4(const float* source) {
    Float4 value;
    std::memcpy(&value, source, sizeof(value));
    return value;
}

void store4(float* destination, Float4 value) {
    std::memcpy(destination, &value, sizeof(value));
}

// For partial sums p0..p7 the order is ((p0+p4)+(p2+p6)) + ((p1+p5)+(p3+p7)). Float addition is
// not associative, so this must stay in step with horizontal_sum or the portable and AVX2 totals
// drift apart.
float sum8(Float4 low, Float4 high) {
    const Float4 quad = low + high;
    const float pair0 = quad[0] + quad[2];
    const float pair1 = quad[1] + quad[3];
    return pair0 + pair1;
}

// The columns from k on, one at a time, added to the vector part's total: the same for every instruction set.
float exp_sum_tail(const float* row, std::size_t k, std::size_t cols, float shift, float* output, float total) {
    // k arrives as the first column the vector loop left over: with 19 columns it is 16 and three
    // columns run here. When k equals cols the total is returned unchanged.
    for (; k < cols; ++k) {
        const float e = std::exp(row[k] - shift);
        if (output != nullptr)
            output[k] = e;
        total += e;
    }
    return total;
}

// An empty row is not allowed: max_element would return the end pointer and the dereference would
// read past the row.
float row_max_generic(const float* row, std::size_t cols) {
    return *std::max_element(row, row + cols);
}

// Starting from 0 makes an empty row, or one holding only NaN, return 0. The argument order of
// std::max matters: comparing with NaN is false, so the first argument, the running maximum, is
// kept.
float abs_max_generic(const float* row, std::size_t cols) {
    float maximum = 0;
    for (std::size_t k = 0; k < cols; ++k)
        maximum = std::max(maximum, std::fabs(row[k]));
    return maximum;
}

// Lane i of low and high sums the columns whose index is i or i + 4 modulo 8, matching the lanes
// of the AVX2 loop. A shift equal to the row's maximum keeps each exponential at 1 or below, so
// none of them overflows.
float exp_sum_generic(const float* row, std::size_t cols, float shift, float* output) {
    Float4 low = {0, 0, 0, 0};
    Float4 high = {0, 0, 0, 0};
    std::size_t k = 0;
    for (; k + 8 <= cols; k += 8) {
        Float4 e0;
        Float4 e1;
        for (std::size_t lane = 0; lane < 4; ++lane) {
            e0[lane] = std::exp(row[k + lane] - shift);
            e1[lane] = std::exp(row[k + 4 + lane] - shift);
        }
        if (output != nullptr) {
            store4(output + k, e0);
            store4(output + k + 4, e1);
        }
        low += e0;
        high += e1;
    }
    return exp_sum_tail(row, k, cols, shift, output, sum8(low, high));
}

// Sizes below 8 skip the vector loop, so their result comes entirely from the scalar loop on top
// of a zero total.
float dot_generic(const float* a, const float* b, std::size_t size) {
    Float4 low = {0, 0, 0, 0};
    Float4 high = {0, 0, 0, 0};
    std::size_t k = 0;
    for (; k + 8 <= size; k += 8) {
        low += load4(a + k) * load4(b + k);
        high += load4(a + k + 4) * load4(b + k + 4);
    }
    float total = sum8(low, high);
    for (; k < size; ++k)
        total += a[k] * b[k];
    return total;
}

void weighted_rows_generic(const float* weights, const float* const* rows, std::size_t offset, std::size_t length,
                           std::size_t dim, float* output) {
    // Clearing first is needed because each row is accumulated into output; it also makes a length
    // of 0 yield zeros. The output must not overlap the rows, which are still being read while it
    // is written.
    std::fill_n(output, dim, 0.0f);
    for (std::size_t t = 0; t < length; ++t) {
        const float* x = rows[t] + offset;
        const Float4 factor = {weights[t], weights[t], weights[t], weights[t]};
        std::size_t k = 0;
        for (; k + 4 <= dim; k += 4)
            store4(output + k, load4(output + k) + factor * load4(x + k));
        for (; k < dim; ++k)
            output[k] += weights[t] * x[k];
    }
}

void scaled_dots_generic(const float* query, const float* const* rows, std::size_t offset, std::size_t length,
                         std::size_t dim, float scale, float* scores) {
    // The scale is applied once to the finished sum, not to the separate products, which keeps the
    // rounding the same as in scaled_dots_avx2.
    for (std::size_t t = 0; t < length; ++t)
        scores[t] = scale * dot_generic(query, rows[t] + offset, dim);
}

void quantize_shifted_generic(const float* row, std::size_t cols, float scale, std::uint8_t* output) {
    quantize_shifted_body(row, cols, scale, output);
}

void dequantize_generic(const std::int32_t* sums, const std::int32_t* compensation, std::size_t cols,
                        float inverse_row_scale, const float* column_scales, float* output) {
    dequantize_body(sums, compensation, cols, inverse_row_scale, column_scales, output);
}

// The initializers are positional, so they must follow the field order of VectorKernels. The null
// and false entries say that this tile product needs no row marks and reads unsigned bytes.
constexpr VectorKernels generic_kernels =
    {row_max_generic,     abs_max_generic,          exp_sum_generic,   dot_generic, weighted_rows_generic,
     scaled_dots_generic, quantize_shifted_generic, int8_tile_generic, nullptr,     false,
     dequantize_generic};

#ifdef HALVORA_HAS_X86_KERNELS
// Lets a single function use AVX2 and FMA instructions while the surrounding code keeps the
// build's baseline. Such a function may run only after cpu_runs has confirmed both features.
#define HALVORA_AVX2 __attribute__((target("avx2,fma")))

// Cephes-style exp of 8 floats: range reduction by ln 2 and a degree-5 polynomial (about 1 ulp).
HALVORA_AVX2 inline __m256 exp8(__m256 x) {
    // The lower clamp keeps the biased exponent built below from going negative. Inputs under
    // about -87.7 reach the power -127, whose biased exponent is 0, so they come out as exactly 0.
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-88.3762626647949f)), _mm256_set1_ps(88.3762626647949f));
    __m256 fx = _mm256_fmadd_ps(x, _mm256_set1_ps(1.44269504088896341f), _mm256_set1_ps(0.5f));
    fx = _mm256_floor_ps(fx);
    // ln 2 is subtracted in two parts, a short constant whose multiples stay exact and a small
    // correction, to preserve the low bits of the remainder. For x = 1, fx is 1 and the remainder
    // is 1 - 0.693359375 + 0.000212194 = 0.306853.
    x = _mm256_fnmadd_ps(fx, _mm256_set1_ps(0.693359375f), x);
    x = _mm256_fnmadd_ps(fx, _mm256_set1_ps(-2.12194440e-4f), x);
    __m256 y = _mm256_set1_ps(1.9875691500e-4f);
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(1.3981999507e-3f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(8.3334519073e-3f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(4.1665795894e-2f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(1.6666665459e-1f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(5.0000001201e-1f));
    y = _mm256_fmadd_ps(y, _mm256_mul_ps(x, x), _mm256_add_ps(x, _mm256_set1_ps(1.0f)));
    // Writing fx + 127 into the exponent field of a float builds 2^fx without a multiplication.
    // For fx = 1 the bits are 128 << 23, which is 2.0; times exp(0.306853) = 1.35914 this gives
    // 2.71828.
    const __m256i exponent = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvttps_epi32(fx), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(y, _mm256_castsi256_ps(exponent));
}

// Adds lanes i and i + 4, then 0 with 2 and 1 with 3, then the two results: the order sum8
// reproduces.
HALVORA_AVX2 float horizontal_sum(__m256 v) {
    const __m128 low = _mm256_castps256_ps128(v);
    const __m128 high = _mm256_extractf128_ps(v, 1);
    __m128 sum = _mm_add_ps(low, high);
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    return _mm_cvtss_f32(sum);
}

HALVORA_AVX2 float horizontal_max(__m256 v) {
    const __m128 low = _mm256_castps256_ps128(v);
    const __m128 high = _mm256_extractf128_ps(v, 1);
    __m128 m = _mm_max_ps(low, high);
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
    return _mm_cvtss_f32(m);
}

HALVORA_AVX2 float row_max_avx2(const float* row, std::size_t cols) {
    std::size_t k = 0;
    // Reads row[0] unconditionally, so cols must be at least 1. From 8 columns on, the first
    // vector already covers columns 0 to 7 and the loop starts at 8.
    float maximum = row[0];
    if (cols >= 8) {
        __m256 m = _mm256_loadu_ps(row);
        for (k = 8; k + 8 <= cols; k += 8)
            m = _mm256_max_ps(m, _mm256_loadu_ps(row + k));
        maximum = horizontal_max(m);
    }
    for (; k < cols; ++k)
        maximum = std::max(maximum, row[k]);
    return maximum;
}

HALVORA_AVX2 float abs_max_avx2(const float* row, std::size_t cols) {
    // max_ps returns its second operand when the first is NaN, as std::max(maximum, NaN) keeps maximum.
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 m = _mm256_setzero_ps();
    std::size_t k = 0;
    for (; k + 8 <= cols; k += 8)
        m = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(row + k), magnitude), m);
    // No lane of m can be NaN here, since it starts at zero and each step keeps the old lane
    // against a NaN, so the lanes can be combined in any order.
    float maximum = horizontal_max(m);
    for (; k < cols; ++k)
        maximum = std::max(maximum, std::fabs(row[k]));
    return maximum;
}

// Full groups of eight go through exp8 and the rest through std::exp, so with 10 columns the last
// two use the library routine. Results can differ from exp_sum_generic in the last bits.
HALVORA_AVX2 float exp_sum_avx2(const float* row, std::size_t cols, float shift, float* output) {
    const __m256 offset = _mm256_set1_ps(shift);
    __m256 sum = _mm256_setzero_ps();
    std::size_t k = 0;
    for (; k + 8 <= cols; k += 8) {
        const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(row + k), offset));
        if (output != nullptr)
            _mm256_storeu_ps(output + k, e);
        sum = _mm256_add_ps(sum, e);
    }
    return exp_sum_tail(row, k, cols, shift, output, horizontal_sum(sum));
}

HALVORA_AVX2 float dot_avx2(const float* a, const float* b, std::size_t size) {
    __m256 sum = _mm256_setzero_ps();
    std::size_t k = 0;
    for (; k + 8 <= size; k += 8)
        sum = _mm256_fmadd_ps(_mm256_loadu_ps(a + k), _mm256_loadu_ps(b + k), sum);
    float total = horizontal_sum(sum);
    for (; k < size; ++k)
        total += a[k] * b[k];
    return total;
}

// Blocks of 32 outputs stay in registers while every row adds its share, one fused multiply-add per value and
// row in row order: the same roundings as adding the rows one after the other into memory.
HALVORA_AVX2 void weighted_rows_avx2(const float* weights, const float* const* rows, std::size_t offset,
                                     std::size_t length, std::size_t dim, float* output) {
    // k carries over between the three loops: a dim of 44 takes one block of 32, one of 8 and four
    // single values. Each sum starts at zero, so a length of 0 writes zeros.
    std::size_t k = 0;
    for (; k + 32 <= dim; k += 32) {
        __m256 sums[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        for (std::size_t t = 0; t < length; ++t) {
            const __m256 factor = _mm256_set1_ps(weights[t]);
            const float* x = rows[t] + offset + k;
            for (std::size_t v = 0; v < 4; ++v)
                sums[v] = _mm256_fmadd_ps(factor, _mm256_loadu_ps(x + 8 * v), sums[v]);
        }
        for (std::size_t v = 0; v < 4; ++v)
            _mm256_storeu_ps(output + k + 8 * v, sums[v]);
    }
    for (; k + 8 <= dim; k += 8) {
        __m256 sum = _mm256_setzero_ps();
        for (std::size_t t = 0; t < length; ++t)
            sum = _mm256_fmadd_ps(_mm256_set1_ps(weights[t]), _mm256_loadu_ps(rows[t] + offset + k), sum);
        _mm256_storeu_ps(output + k, sum);
    }
    // std::fma rounds once per row as the vector loops do, so a value does not depend on which
    // loop computed it.
    for (; k < dim; ++k) {
        float sum = 0.0f;
        for (std::size_t t = 0; t < length; ++t)
            sum = std::fma(weights[t], rows[t][offset + k], sum);
        output[k] = sum;
    }
}

HALVORA_AVX2 void scaled_dots_avx2(const float* query, const float* const* rows, std::size_t offset, std::size_t length,
                                   std::size_t dim, float scale, float* scores) {
    std::size_t t = 0;
    // The four-key loop has no scalar tail, so it needs dim to be a multiple of 8. It accumulates
    // and reduces each key exactly as dot_avx2 does, so a score does not depend on the path: with
    // 6 keys, four go through here and two through dot_avx2 below.
    if (dim % 8 == 0) {
        // Four keys at a time: independent accumulation chains instead of one long one.
        for (; t + 4 <= length; t += 4) {
            const float* k0 = rows[t] + offset;
            const float* k1 = rows[t + 1] + offset;
            const float* k2 = rows[t + 2] + offset;
            const float* k3 = rows[t + 3] + offset;
            __m256 s0 = _mm256_setzero_ps();
            __m256 s1 = _mm256_setzero_ps();
            __m256 s2 = _mm256_setzero_ps();
            __m256 s3 = _mm256_setzero_ps();
            for (std::size_t k = 0; k < dim; k += 8) {
                const __m256 q = _mm256_loadu_ps(query + k);
                s0 = _mm256_fmadd_ps(q, _mm256_loadu_ps(k0 + k), s0);
                s1 = _mm256_fmadd_ps(q, _mm256_loadu_ps(k1 + k), s1);
                s2 = _mm256_fmadd_ps(q, _mm256_loadu_ps(k2 + k), s2);
                s3 = _mm256_fmadd_ps(q, _mm256_loadu_ps(k3 + k), s3);
            }
            scores[t] = scale * horizontal_sum(s0);
            scores[t + 1] = scale * horizontal_sum(s1);
            scores[t + 2] = scale * horizontal_sum(s2);
            scores[t + 3] = scale * horizontal_sum(s3);
        }
    }
    for (; t < length; ++t)
        scores[t] = scale * dot_avx2(query, rows[t] + offset, dim);
}

HALVORA_AVX2 void quantize_shifted_avx2(const float* row, std::size_t cols, float scale, std::uint8_t* output) {
    quantize_shifted_body(row, cols, scale, output);
}

// Produces the signed bytes int8_tile_avx2 expects: an activation of 0 is stored as 0 here, but as
// 128 by quantize_shifted_avx2.
HALVORA_AVX2 void quantize_signed_avx2(const float* row, std::size_t cols, float scale, std::uint8_t* output) {
    quantize_shifted_body(row, cols, scale, output, 0x80);
}

HALVORA_AVX2 void dequantize_avx2(const std::int32_t* sums, const std::int32_t* compensation, std::size_t cols,
                                  float inverse_row_scale, const float* column_scales, float* output) {
    dequantize_body(sums, compensation, cols, inverse_row_scale, column_scales, output);
}

// Positional like generic_kernels. The signed quantizer, the tile product, the row marks and the
// true flag belong together and must change together.
constexpr VectorKernels avx2_kernels = {row_max_avx2,         abs_max_avx2,
                                        exp_sum_avx2,         dot_avx2,
                                        weighted_rows_avx2,   scaled_dots_avx2,
                                        quantize_signed_avx2, int8_tile_avx2,
                                        int8_row_marks_avx2,  true,
                                        dequantize_avx2};
// The AVX2 kernels, but for the integer products (of the shifted activations).
constexpr VectorKernels avx2_kernels_with(decltype(VectorKernels::int8_tile) int8_tile) {
    // Starts from a copy of the AVX2 table and replaces the four fields tied to the byte format.
    // Leaving the signed quantizer in place would feed 0 where the unsigned product expects 128
    // and make its sums wrong.
    VectorKernels kernels = avx2_kernels;
    kernels.quantize_shifted = quantize_shifted_avx2;
    kernels.int8_tile = int8_tile;
    kernels.int8_row_marks = nullptr;
    kernels.int8_tile_signed = false;
    return kernels;
}
// Being built in does not mean the CPU can run these; vector_kernels(CpuIsa) checks that before
// handing one out.
constexpr VectorKernels avx_vnni_kernels = avx2_kernels_with(int8_tile_avx_vnni);
constexpr VectorKernels avx512_vnni_kernels = avx2_kernels_with(int8_tile_avx512_vnni);
constexpr VectorKernels avx512_amx_kernels = avx2_kernels_with(int8_tile_avx512_amx);
#endif

#ifdef HALVORA_HAS_X86_KERNELS
// Bit `bit` of register EAX (0), EBX (1), ECX (2) or EDX (3) of CPUID leaf 7, sub-leaf `subleaf`.
bool cpuid7_bit(unsigned subleaf, int reg, unsigned bit) {
    unsigned registers[4] = {};
    // A zero return means the CPU has no leaf 7, so the feature counts as absent.
    if (__get_cpuid_count(7, subleaf, &registers[0], &registers[1], &registers[2], &registers[3]) == 0)
        return false;
    return ((registers[reg] >> bit) & 1U) != 0;
}

// Whether the CPU has the AMX int8 tile products and the system lets this process use them (asked once).
bool amx_int8_usable() {
    // The initializer of a local static runs once even with concurrent first callers. CPUID is
    // tested first, so the system is not asked for tile state on a CPU that lacks it.
    static const bool usable = [] {
        if (!cpuid7_bit(0, 3, 24) || !cpuid7_bit(0, 3, 25))  // AMX-TILE, AMX-INT8
            return false;
#ifdef __linux__
        // Linux gives a process the tile register state only on request (ARCH_REQ_XCOMP_PERM for
        // XFEATURE_XTILEDATA); it refuses where the kernel or hypervisor does not support it.
        constexpr long arch_request_xcomp_permission = 0x1023;
        constexpr long xfeature_tile_data = 18;
        return syscall(SYS_arch_prctl, arch_request_xcomp_permission, xfeature_tile_data) == 0;
#else
        return false;
#endif
    }();
    return usable;
}
#endif

bool cpu_runs(CpuIsa isa) {
#ifdef HALVORA_HAS_X86_KERNELS
    // Required for each set but the generic one, because the VNNI and AMX tables still run the
    // AVX2 float kernels.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    switch (isa) {
    case CpuIsa::generic: return true;
    case CpuIsa::avx2: return avx2;
    case CpuIsa::avx_vnni: return avx2 && cpuid7_bit(1, 0, 4);  // AVX-VNNI
    case CpuIsa::avx512_vnni:
        return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vnni");
    // The AVX-512 VNNI check comes first and short-circuits, so the tile permission is requested
    // only on a CPU that passes it.
    case CpuIsa::avx512_amx: return cpu_runs(CpuIsa::avx512_vnni) && amx_int8_usable();
    }
#endif
    // Decides builds without the x86 kernels, where the portable code is the one set that runs.
    return isa == CpuIsa::generic;
}

// The best instruction set the CPU runs, up to the limit set by HALVORA_ENGINE_CPU_ISA.
CpuIsa detect_cpu_isa() {
    // The comparison with the limit relies on the enumerators being declared from least to most
    // preferred. A limit of avx_vnni on a CPU that has AVX-512 VNNI but not AVX-VNNI selects avx2.
    const CpuIsa limit = cpu_isa_limit_from_environment();
    for (const CpuIsa isa : {CpuIsa::avx512_amx, CpuIsa::avx512_vnni, CpuIsa::avx_vnni, CpuIsa::avx2})
        if (isa <= limit && cpu_runs(isa))
            return isa;
    return CpuIsa::generic;
}

}  // namespace

// cpu_isa_limit matches against these strings, so renaming one also changes the environment values
// it accepts.
const char* cpu_isa_name(CpuIsa isa) {
    switch (isa) {
    case CpuIsa::generic: return "generic";
    case CpuIsa::avx2: return "avx2";
    case CpuIsa::avx_vnni: return "avx_vnni";
    case CpuIsa::avx512_vnni: return "avx512_vnni";
    case CpuIsa::avx512_amx: return "avx512_amx";
    }
    return "unknown";
}

CpuIsa cpu_isa_limit(std::string_view name) {
    // avx512_amx is left out of the names tried below, so spelling it out throws; an empty name is
    // how that set is allowed. Matching is exact and case-sensitive.
    if (name.empty())
        return CpuIsa::avx512_amx;
    for (const CpuIsa isa : {CpuIsa::generic, CpuIsa::avx2, CpuIsa::avx_vnni, CpuIsa::avx512_vnni})
        if (name == cpu_isa_name(isa))
            return isa;
    throw std::invalid_argument("Invalid CPU ISA: " + std::string(name) +
                                " (HALVORA_ENGINE_CPU_ISA accepts generic, avx2, avx_vnni or avx512_vnni)");
}

CpuIsa cpu_isa_limit_from_environment() {
    const char* name = std::getenv("HALVORA_ENGINE_CPU_ISA");
    // An unset variable and one set to an empty string both mean no limit.
    return cpu_isa_limit(name != nullptr ? name : "");
}

CpuIsa cpu_isa() {
    // Later changes of the environment variable have no effect once this is set. If detection
    // throws on an invalid value, the static stays uninitialized and the next call tries again.
    static const CpuIsa isa = detect_cpu_isa();
    return isa;
}

const VectorKernels& vector_kernels(CpuIsa isa) {
    // The fallback goes straight to AVX2, not to the next lower set: asking for avx512_amx on a
    // CPU whose best set is avx_vnni returns the AVX2 kernels.
    if (!cpu_runs(isa))
        isa = cpu_runs(CpuIsa::avx2) ? CpuIsa::avx2 : CpuIsa::generic;
#ifdef HALVORA_HAS_X86_KERNELS
    switch (isa) {
    case CpuIsa::generic: break;
    case CpuIsa::avx2: return avx2_kernels;
    case CpuIsa::avx_vnni: return avx_vnni_kernels;
    case CpuIsa::avx512_vnni: return avx512_vnni_kernels;
    case CpuIsa::avx512_amx: return avx512_amx_kernels;
    }
#endif
    return generic_kernels;
}

const VectorKernels& vector_kernels() {
    // The tables have static storage, so the reference stays valid for the whole process. The
    // first call can throw what cpu_isa throws.
    static const VectorKernels& kernels = vector_kernels(cpu_isa());
    return kernels;
}

}  // namespace ctranslate2::engine
