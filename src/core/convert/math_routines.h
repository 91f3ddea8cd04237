// The fast math routines the engine uses and exports to plug-ins: sine and cosine by table,
// square roots, a block copy and an integer arctangent, with the processor-specific versions
// chosen once at start-up.
// Owns: the sine table (65536 single-precision values over one turn) and the arctangent table
// (257 values, atan(i / 256)), both filled on first use; the six routine variables callers always
// call through; the start-up selection and what it chose (the image library's MMX, SSE and SSE2
// routines and its worker count follow the same choice). Includes nothing of the engine.
//
// The routines keep no state and only read the tables, so any thread may call them; the
// variables change only during the selection, which runs on the main thread before any worker.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tsumugi {

using AngleRoutine = float (*)(const float* angle);
using SinCosRoutine = void (*)(float* sine, float* cosine, const float* angle);
using RootRoutine = float (*)(const float* x);
using CopyRoutine = void (*)(void* destination, const void* source, size_t bytes);

// The routine variables (the exported data symbols of the same names): plain versions until the
// selection runs.
extern AngleRoutine sin_simd;
extern AngleRoutine cos_simd;
extern SinCosRoutine sincos_simd;
extern RootRoutine sqrt_simd;
extern RootRoutine rsqrt_simd;
extern CopyRoutine memcpy_simd;

// The angle of the point (x, y) in radians, -pi to pi, from the arctangent table. (0, 0) gives 0.
float atan2_fast(int32_t y, int32_t x);

inline constexpr size_t kSineTableSize = 65536;
inline constexpr size_t kArctangentTableSize = 257;
const float* sineTable();
const float* arctangentTable();

// What the processor offers and the settings allow.
struct RoutineChoice {
  bool mmx = false;  // the image library's MMX routines
  bool sse = false;  // SSE math routines and the image library's SSE routines
  bool sse2 = false;
  int32_t workers = 1;  // threads for the threaded image routines
};

// The start-up selection (the `MMX`, `SSE`, `SSE2` and `Thread` settings against the processor's
// features): each step overrides the one before. `processors` is the system's processor count.
RoutineChoice selectMathRoutines(bool hasMmx, bool hasSse, bool hasSse2, int32_t processors,
                                 bool mmxOn, bool sseOn, bool sse2On, bool threadOn);
// The last selection (the plain one before any).
const RoutineChoice& routineChoice();
// Back to the plain versions (engine reset, tests).
void resetMathRoutines();

// The versions themselves, for tests and benchmarks.
namespace math_routines {
float sinPlain(const float* angle);
float cosPlain(const float* angle);
void sincosPlain(float* sine, float* cosine, const float* angle);
float sinSse(const float* angle);
float cosSse(const float* angle);
void sincosSse(float* sine, float* cosine, const float* angle);
float sqrtPlain(const float* x);
float rsqrtPlain(const float* x);
float sqrtSse(const float* x);
float rsqrtSse(const float* x);
float sqrtSse2(const float* x);
float rsqrtSse2(const float* x);
void copyPlain(void* destination, const void* source, size_t bytes);
void copyStreaming(void* destination, const void* source, size_t bytes);
// The table indexes of the two sine versions, before the quarter turn of the cosine.
uint32_t plainIndex(float angle);
uint32_t sseIndex(float angle);
}  // namespace math_routines

}  // namespace tsumugi
