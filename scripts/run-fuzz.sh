#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time: the MIME parser and the
# reading after it (MIMEParserFuzz, seeds in Tests/Fuzz/corpus, dictionary Tests/Fuzz/mime.dict;
# a share of the inputs expands to megabytes, see the target), the IMAP session fed a hostile server
# (IMAPResponseFuzz, seeds in Tests/Fuzz/corpus-imap) and the store loading a damaged messages
# file and messages journal (MailStoreLoadFuzz, seeds in Tests/Fuzz/corpus-store).
# Environment: ZEVEZAZI_FUZZ_SECONDS, the total time (default 60), split evenly between them;
# ZEVEZAZI_FUZZ_MIME_SECONDS / ZEVEZAZI_FUZZ_IMAP_SECONDS / ZEVEZAZI_FUZZ_STORE_SECONDS set one
# target's share instead; ZEVEZAZI_FUZZ_TARGETS (default "MIMEParserFuzz IMAPResponseFuzz
# MailStoreLoadFuzz") picks the targets;
# ZEVEZAZI_FUZZ_BUILD_DIR (default build-fuzz-clang), ZEVEZAZI_JOBS (build jobs, and how many targets
# fuzz at once). Extra arguments are fuzzer
# flags for every target (e.g. -jobs=4); replay a crash file with <build>/Tests/Fuzz/<Target> <file>.
# Exits non-zero when a fuzzer finds a crash, a leak, a sanitizer report or a memory blow-up;
# the failing input is left in <build>/fuzz-artifacts/ (MIME), <build>/fuzz-artifacts-imap/ or
# <build>/fuzz-artifacts-store/. The later targets still run after one fails, so one run reports all.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZEVEZAZI_FUZZ_BUILD_DIR:-$root/build-fuzz-clang}"
jobs="${ZEVEZAZI_JOBS:-$(nproc)}"
total="${ZEVEZAZI_FUZZ_SECONDS:-60}"
compiler="${ZEVEZAZI_FUZZ_CXX:-clang++-14}"
targets="${ZEVEZAZI_FUZZ_TARGETS:-MIMEParserFuzz IMAPResponseFuzz MailStoreLoadFuzz}"

if ! command -v "$compiler" >/dev/null; then
  echo "run-fuzz: $compiler not found (install clang-14 and libclang-rt-14-dev)" >&2
  exit 2
fi

# The libraries get coverage instrumentation (fuzzer-no-link) and the sanitizers; only the fuzz
# programs themselves link the libFuzzer driver. Debug build type so -O1 is not overridden by -O2.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DZEVEZAZI_FUZZ=ON -DZEVEZAZI_WERROR=ON \
    -DZEVEZAZI_BUILD_APP=OFF -DZEVEZAZI_BUILD_TESTS=OFF -DZEVEZAZI_BUILD_BENCHMARKS=OFF
fi
# shellcheck disable=SC2086 # the target list is split on purpose
cmake --build "$build" --parallel "$jobs" --target $targets

count=$(wc -w <<<"$targets")
share=$(( total / count ))
# The seconds the even split leaves over go one each to the first targets, so the shares add up
# to the total.
spare=$(( total % count ))

status=0
# The targets run side by side, as many at a time as there are jobs, each for its own share of the
# time; each one's output goes to <build>/fuzz-<target>.log and is printed in order once all end.
for target in $targets; do
  # The fuzzer adds the inputs it finds to the first folder (kept out of the source tree) and
  # reads folders recursively, so each target's folders stand side by side, never nested.
  own_share=$share
  if [ "$spare" -gt 0 ]; then
    own_share=$(( share + 1 )); spare=$(( spare - 1 ))
  fi
  [ "$own_share" -ge 1 ] || own_share=1
  case "$target" in
    MIMEParserFuzz)
      seconds="${ZEVEZAZI_FUZZ_MIME_SECONDS:-$own_share}"; seeds="$root/Tests/Fuzz/corpus"; max_len=1048576
      work="$build/fuzz-corpus"; artifacts="$build/fuzz-artifacts"; dict="$root/Tests/Fuzz/mime.dict" ;;
    IMAPResponseFuzz)
      seconds="${ZEVEZAZI_FUZZ_IMAP_SECONDS:-$own_share}"; seeds="$root/Tests/Fuzz/corpus-imap"; max_len=16384
      work="$build/fuzz-corpus-imap"; artifacts="$build/fuzz-artifacts-imap"; dict="" ;;
    MailStoreLoadFuzz)
      seconds="${ZEVEZAZI_FUZZ_STORE_SECONDS:-$own_share}"; seeds="$root/Tests/Fuzz/corpus-store"; max_len=64
      work="$build/fuzz-corpus-store"; artifacts="$build/fuzz-artifacts-store"; dict="" ;;
    *) echo "run-fuzz: unknown target $target" >&2; exit 2 ;;
  esac
  mkdir -p "$work" "$artifacts"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  log="$build/fuzz-$target.log"
  echo "run-fuzz: $target for ${seconds}s"
  (
    result=0
    "$build/Tests/Fuzz/$target" \
      -max_total_time="$seconds" \
      -max_len="$max_len" \
      -rss_limit_mb=2048 \
      -timeout=10 \
      -print_final_stats=1 \
      -artifact_prefix="$artifacts/" \
      ${dict:+-dict="$dict"} \
      "$@" \
      "$work" "$seeds" || result=$?
    if [ "$result" -ne 0 ]; then
      echo "run-fuzz: $target failed (exit $result); see $artifacts/" >&2
    else
      echo "run-fuzz: $target: no crash in ${seconds}s"
    fi
    echo "$result" >"$log.status"
  ) >"$log" 2>&1 &
done
wait
for target in $targets; do
  cat "$build/fuzz-$target.log"
  result=$(cat "$build/fuzz-$target.log.status")
  [ "$result" -eq 0 ] || status=$result
done
exit "$status"
