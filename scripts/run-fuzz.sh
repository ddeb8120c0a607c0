#!/usr/bin/env bash
# Builds the MIME parser fuzz target with clang and runs it for a bounded time.
# Environment: ZEVEZAZI_FUZZ_SECONDS (default 60), ZEVEZAZI_FUZZ_BUILD_DIR (default build-fuzz-clang),
# ZEVEZAZI_JOBS. Extra arguments are fuzzer flags (e.g. -jobs=4); replay a crash file with
# <build>/Tests/Fuzz/MIMEParserFuzz <file>.
# Exits non-zero when the fuzzer finds a crash, a leak, a sanitizer report or a memory blow-up;
# the failing input is left in <build>/fuzz-artifacts/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZEVEZAZI_FUZZ_BUILD_DIR:-$root/build-fuzz-clang}"
jobs="${ZEVEZAZI_JOBS:-$(nproc)}"
seconds="${ZEVEZAZI_FUZZ_SECONDS:-60}"
compiler="${ZEVEZAZI_FUZZ_CXX:-clang++-14}"

if ! command -v "$compiler" >/dev/null; then
  echo "run-fuzz: $compiler not found (install clang-14 and libclang-rt-14-dev)" >&2
  exit 2
fi

# The libraries get coverage instrumentation (fuzzer-no-link) and the sanitizers; only the fuzz
# program itself links the libFuzzer driver. Debug build type so -O1 is not overridden by -O2.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DZEVEZAZI_FUZZ=ON \
    -DZEVEZAZI_BUILD_APP=OFF -DZEVEZAZI_BUILD_TESTS=OFF -DZEVEZAZI_BUILD_BENCHMARKS=OFF
fi
cmake --build "$build" --parallel "$jobs" --target MIMEParserFuzz

# The fuzzer adds the inputs it finds to the first folder; keep them out of the source tree.
work="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$work" "$artifacts"

status=0
"$build/Tests/Fuzz/MIMEParserFuzz" \
  -max_total_time="$seconds" \
  -max_len=65536 \
  -rss_limit_mb=2048 \
  -timeout=10 \
  -print_final_stats=1 \
  -artifact_prefix="$artifacts/" \
  "$@" \
  "$work" "$root/Tests/Fuzz/corpus" || status=$?
if [ "$status" -ne 0 ]; then
  echo "run-fuzz: the fuzzer failed (exit $status); see $artifacts/" >&2
  exit "$status"
fi
echo "run-fuzz: no crash in ${seconds}s"
