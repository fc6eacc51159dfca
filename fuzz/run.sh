#!/usr/bin/env bash
# The test command's fuzzing: the same inputs and the same output every run. Builds the fuzz
# targets with clang, writes the seeds with our own writers, then for each fuzzer
#   1. replays every file of fuzz/regressions/<fuzzer>/ (inputs that once found a fault), each
#      in a process of its own, so that a crash, leak or hang names its file;
#   2. fuzzes from a fixed random seed (1) for a fixed number of inputs (FOLV_FUZZ_RUNS,
#      default 2000) beyond its seeds and regression inputs.
# Fails when either finds a crash, a leak, a hang or an allocation over the cap. Exploring
# (a new seed, for a time) is fuzz/explore.sh.
#   fuzz/run.sh [BUILD_DIR]
set -euo pipefail
if [ $# -gt 1 ]; then
  echo "usage: fuzz/run.sh [BUILD_DIR]; to explore for a time: fuzz/explore.sh SECONDS [FUZZER...]" >&2
  exit 2
fi
# shellcheck source=fuzz/common.sh source-path=SCRIPTDIR/..
source "$(dirname "$0")/common.sh"
build=${1:-$fuzz_root/build/fuzz}
case $build in /*) ;; *) build=$PWD/$build ;; esac
runs=${FOLV_FUZZ_RUNS:-2000}
# The fuzzers mutate by the values the code compares, addresses too. With the layout fixed, and
# the same environment and arguments (they sit at the top of the stack) wherever the run starts,
# the same seed makes the same inputs, not only the same number of them.
same_layout=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  same_layout=(setarch "$(uname -m)" -R)
fi
same_env=(env -i PATH=/usr/bin:/bin HOME=/tmp "${fuzz_env[@]}")

fuzz_build "$build"
fuzz_check_regressions "$build"
corpus=$build/fuzz-corpus
rm -rf "$corpus"
fuzz_write_seeds "$build" "$corpus/seeds"
# Inputs and word lists beside the seeds, so that the fuzzers are given the same relative paths.
mkdir -p "$corpus/regressions" "$corpus/dicts"
if [ -d "$fuzz_regressions" ]; then
  cp -R "$fuzz_regressions"/. "$corpus/regressions/"
fi
cp "$fuzz_root"/fuzz/*.dict "$corpus/dicts/" 2>/dev/null || true
cd "$corpus"

# replay FUZZER: runs each regression input of the fuzzer once; prints how many, or the
# output of the first that fails.
replay() {
  local fuzzer=$1 file name count=0
  [ -d "$fuzz_regressions/$fuzzer" ] || return 0
  while IFS= read -r -d '' file; do
    name=${file#"$fuzz_root"/}
    if ! env "${fuzz_env[@]}" "$build/bin/$fuzzer" "${fuzz_limits[@]}" "${fuzz_rss_limit[@]}" \
        -artifact_prefix="$corpus/$fuzzer-" "$file" </dev/null >"$corpus/$fuzzer.replay.log" 2>&1 ||
        ! grep -q "^Executed " "$corpus/$fuzzer.replay.log"; then
      echo "$fuzzer fails on its regression input $name; its output:"
      tail -n 60 "$corpus/$fuzzer.replay.log"
      return 1
    fi
    count=$((count + 1))
  done < <(find "$fuzz_regressions/$fuzzer" -maxdepth 1 -type f ! -name '.*' -print0 | LC_ALL=C sort -z)
  echo "regression inputs replayed: $count"
}

# fuzz FUZZER: the fixed run. Prints what is the same on every run: the inputs it started
# from, the inputs run, and the corpus it ended with.
fuzz() {
  local fuzzer=$1 log=$corpus/$1.log starts fixed
  fuzz_inputs "$fuzzer" seeds regressions
  fuzz_dict "$fuzzer" dicts
  starts=$(find "${fuzz_dirs[@]}" -maxdepth 1 -type f | wc -l)
  mkdir -p "$fuzzer"
  # The same inputs every run: a fixed seed, and nothing done by the clock, whose moments fall
  # at other inputs on each run: no re-reading of the output folder and no purge of the
  # allocator (which moves later allocations) each second, no memory watcher thread (its start
  # can count as an input's allocation, and libFuzzer then runs that input again for a leak
  # check). The allocation cap still holds. The metafile fuzzers draw text through Qt and
  # fontconfig, whose comparisons see values that differ from process to process, so they do
  # not mutate by comparisons here. libFuzzer counts the starting inputs among its runs.
  fixed=(-seed=1 -reload=0 -purge_allocator_interval=-1 -rss_limit_mb=0 -runs=$((starts + runs)))
  case $fuzzer in fuzz_wmf | fuzz_emf) fixed+=(-use_cmp=0) ;; esac
  if ! ${same_layout[@]+"${same_layout[@]}"} "${same_env[@]}" "../bin/$fuzzer" "${fixed[@]}" \
      "${fuzz_limits[@]}" -print_final_stats=1 ${fuzz_dict[@]+"${fuzz_dict[@]}"} "$fuzzer" \
      "${fuzz_dirs[@]}" </dev/null >"$log" 2>&1; then
    echo "$fuzzer failed; its output:"
    tail -n 60 "$log"
    return 1
  fi
  echo "$runs inputs (seed 1) beyond $starts seeds and regression inputs:" \
    "$(grep -E '^stat::number_of_executed_units' "$log" | sed 's/.*: *//') runs," \
    "$(grep -E '^#[0-9]+[[:space:]]+DONE[[:space:]]' "$log" | tail -n 1 | grep -oE '(cov|ft): [0-9]+|corp: [0-9]+' | tr '\n' ' ' | sed 's/ $//')"
}

failed=0
while read -r fuzzer; do
  echo "== $fuzzer"
  if ! replay "$fuzzer" || ! fuzz "$fuzzer"; then
    failed=1
  fi
done < <(fuzz_names "$build")
exit $failed
