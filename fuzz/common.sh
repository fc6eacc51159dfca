# shellcheck shell=bash
# What fuzz/run.sh and fuzz/explore.sh share: building the fuzzers, writing the seeds, the
# inputs and limits of one fuzzer. Sourced, not run.

fuzz_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fuzz_regressions=$fuzz_root/fuzz/regressions

# The sanitizers' settings and the limits every fuzzer runs under: a run fails on a crash, a
# leak, an input slower than 20 s or an allocation over 1.5 GB; and, where fuzz_rss_limit is
# given too, a process over 3 GB.
fuzz_env=(ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1)
fuzz_limits=(-timeout=20 -malloc_limit_mb=1536)
fuzz_rss_limit=(-rss_limit_mb=3072)

# fuzz_build BUILD_DIR: configures the folder when it is new, then builds the fuzzers and the
# seed writers.
fuzz_build() {
  local build=$1
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$fuzz_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DFOLV_FUZZ=ON -DFOLV_BUILD_TESTS=OFF -DFOLV_BUILD_BENCH=OFF
  fi
  cmake --build "$build" --target folv_fuzzers -- -j2
}

# fuzz_write_seeds BUILD_DIR DIR: our writers' files, a folder per format, written afresh.
fuzz_write_seeds() {
  rm -rf "$2"
  "$1/bin/fuzz_seeds" "$2"
  "$1/bin/fuzz_model_seeds" "$2"
}

# fuzz_names BUILD_DIR: the fuzzers this build has, one a line.
fuzz_names() {
  grep -v '^$' "$1/fuzz/fuzzers.txt"
}

# fuzz_inputs FUZZER SEEDS [REGRESSIONS]: sets fuzz_dirs to the folders a fuzzer starts from:
# its seeds (all of them when no folder is named after it) and its regression inputs, when it
# has some.
fuzz_inputs() {
  local seeds=$2/${1#fuzz_} regressions=${3:-$fuzz_regressions}
  if [ -d "$seeds" ]; then
    fuzz_dirs=("$seeds")
  else
    fuzz_dirs=("$2"/*)
  fi
  if [ -d "$regressions/$1" ]; then
    fuzz_dirs+=("$regressions/$1")
  fi
}

# fuzz_dict FUZZER [DICTS]: sets fuzz_dict to the option naming the format's words, where it
# has them.
fuzz_dict() {
  local dict=${2:-$fuzz_root/fuzz}/${1#fuzz_}.dict
  fuzz_dict=()
  if [ -f "$dict" ]; then
    fuzz_dict=(-dict="$dict")
  fi
}

# fuzz_check_regressions BUILD_DIR: every folder of regression inputs is named after a fuzzer
# of the build, so that none is skipped for a misspelt name.
fuzz_check_regressions() {
  local dir name ok=0
  [ -d "$fuzz_regressions" ] || return 0
  for dir in "$fuzz_regressions"/*/; do
    [ -d "$dir" ] || continue
    name=$(basename "$dir")
    if ! fuzz_names "$1" | grep -qx "$name"; then
      echo "fuzz/regressions/$name is named after no fuzzer of this build"
      ok=1
    fi
  done
  return $ok
}
