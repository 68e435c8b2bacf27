#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_USE_SSE_INTRINSICS
 #include <xmmintrin.h>
#elif JUCE_USE_ARM_NEON
 #include <arm_neon.h>
#endif

/** The multiply-add loops of the oversampling filters, run over a whole block of outputs.

    Every output is summed tap by tap from tap 0 upwards, starting at zero, exactly as a plain
    per-sample loop sums it, so the results do not depend on the block length or on whether the
    vector path runs. The speed comes from working on sixteen neighbouring outputs at once (their
    sums are independent, so they sit side by side in vector registers and no sum is split or
    reordered), one tap at a time.
*/
struct FirBlock
{
    /** y[i] = sum over k < NumTaps of taps[k] * x[i - k], for i in [0, n).
        x[-1], x[-2], ... must hold the earlier samples. */
    template <int NumTaps>
    static void filter (const float* taps, const float* x, float* y, int n) noexcept
    {
        int i = 0;

       #if JUCE_USE_SSE_INTRINSICS || JUCE_USE_ARM_NEON
        for (; i + lanes <= n; i += lanes)
        {
            Accumulator acc;

            for (int k = 0; k < NumTaps; ++k)
                acc.add (taps[k], x + i - k);

            acc.store (y + i);
        }
       #endif

        for (; i < n; ++i)
        {
            float sum = 0.0f;

            for (int k = 0; k < NumTaps; ++k)
                sum += taps[k] * x[i - k];

            y[i] = sum;
        }
    }

    /** The sum of a decimating filter over a stream split into the first (a) and second (b)
        samples of its pairs: y[i] = sum over k < NumTaps of taps[k] * z[2i - k], where
        z[2m] = a[m] and z[2m + 1] = b[m]. a and b must hold their earlier samples before index 0. */
    template <int NumTaps>
    static void filterPairs (const float* taps, const float* a, const float* b, float* y, int n) noexcept
    {
        int i = 0;

       #if JUCE_USE_SSE_INTRINSICS || JUCE_USE_ARM_NEON
        for (; i + lanes <= n; i += lanes)
        {
            Accumulator acc;

            // Even taps reach back into a, odd ones into b, one pair further every two taps.
            for (int k = 0; k < NumTaps; ++k)
                acc.add (taps[k], (k % 2 == 0) ? a + i - k / 2 : b + i - (k + 1) / 2);

            acc.store (y + i);
        }
       #endif

        for (; i < n; ++i)
        {
            float sum = 0.0f;

            for (int k = 0; k < NumTaps; ++k)
                sum += taps[k] * ((k % 2 == 0) ? a[i - k / 2] : b[i - (k + 1) / 2]);

            y[i] = sum;
        }
    }

private:
    static constexpr int lanes = 16;

   #if JUCE_USE_SSE_INTRINSICS
    /** Sixteen running sums in four SSE registers. */
    struct Accumulator
    {
        __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();

        /** Adds c * src[j] to sum j. A separate multiply and add, never fused, as in the scalar loop. */
        inline void add (float c, const float* src) noexcept
        {
            const __m128 t = _mm_set1_ps (c);
            s0 = _mm_add_ps (s0, _mm_mul_ps (t, _mm_loadu_ps (src)));
            s1 = _mm_add_ps (s1, _mm_mul_ps (t, _mm_loadu_ps (src + 4)));
            s2 = _mm_add_ps (s2, _mm_mul_ps (t, _mm_loadu_ps (src + 8)));
            s3 = _mm_add_ps (s3, _mm_mul_ps (t, _mm_loadu_ps (src + 12)));
        }

        inline void store (float* y) const noexcept
        {
            _mm_storeu_ps (y, s0);
            _mm_storeu_ps (y + 4, s1);
            _mm_storeu_ps (y + 8, s2);
            _mm_storeu_ps (y + 12, s3);
        }
    };
   #elif JUCE_USE_ARM_NEON
    /** Sixteen running sums in four NEON registers. */
    struct Accumulator
    {
        float32x4_t s0 = vdupq_n_f32 (0.0f), s1 = vdupq_n_f32 (0.0f), s2 = vdupq_n_f32 (0.0f), s3 = vdupq_n_f32 (0.0f);

        /** Adds c * src[j] to sum j. A separate multiply and add, never fused, as in the scalar loop. */
        inline void add (float c, const float* src) noexcept
        {
            const float32x4_t t = vdupq_n_f32 (c);
            s0 = vaddq_f32 (s0, vmulq_f32 (t, vld1q_f32 (src)));
            s1 = vaddq_f32 (s1, vmulq_f32 (t, vld1q_f32 (src + 4)));
            s2 = vaddq_f32 (s2, vmulq_f32 (t, vld1q_f32 (src + 8)));
            s3 = vaddq_f32 (s3, vmulq_f32 (t, vld1q_f32 (src + 12)));
        }

        inline void store (float* y) const noexcept
        {
            vst1q_f32 (y, s0);
            vst1q_f32 (y + 4, s1);
            vst1q_f32 (y + 8, s2);
            vst1q_f32 (y + 12, s3);
        }
    };
   #endif
};
