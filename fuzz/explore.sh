#!/usr/bin/env bash
# Explores: each fuzzer (all, or those named) for SECONDS from a new random seed, over our
# writers' seeds, its regression inputs and what earlier explorations of this build found
# (kept in BUILD/fuzz-explore/corpus/<fuzzer>/). Run it before a change to a reader is called
# done; the test command does not (its fuzzing, fuzz/run.sh, is the same every run).
#
# An input that crashes, leaks, hangs or allocates over the cap is saved as
#   BUILD/fuzz-explore/findings/<fuzzer>/crash-<sha1> (or leak-, timeout-, oom-)
# and the run fails naming it. Reproduce it with BUILD/bin/<fuzzer> FILE, mend the fault, then
# keep the input: copy it to fuzz/regressions/<fuzzer>/ under a name that says what it holds
# and commit it with the fix; fuzz/run.sh replays it from then on.
#   fuzz/explore.sh SECONDS [FUZZER...]      (BUILD: $FOLV_FUZZ_BUILD, default build/fuzz)
set -euo pipefail
# shellcheck source=fuzz/common.sh source-path=SCRIPTDIR/..
source "$(dirname "$0")/common.sh"
if [ $# -lt 1 ] || ! [[ $1 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: fuzz/explore.sh SECONDS [FUZZER...]" >&2
  exit 2
fi
seconds=$1
shift
build=${FOLV_FUZZ_BUILD:-$fuzz_root/build/fuzz}
case $build in /*) ;; *) build=$PWD/$build ;; esac

fuzz_build "$build"
fuzz_check_regressions "$build"
if [ $# -gt 0 ]; then
  fuzzers=("$@")
  for fuzzer in "${fuzzers[@]}"; do
    if ! fuzz_names "$build" | grep -qx "$fuzzer"; then
      echo "no fuzzer named $fuzzer; there are: $(fuzz_names "$build" | tr "\n" " ")" >&2
      exit 2
    fi
  done
else
  mapfile -t fuzzers < <(fuzz_names "$build")
fi

explore=$build/fuzz-explore
fuzz_write_seeds "$build" "$explore/seeds"

failed=0
for fuzzer in "${fuzzers[@]}"; do
  fuzz_inputs "$fuzzer" "$explore/seeds"
  fuzz_dict "$fuzzer"
  findings=$explore/findings/$fuzzer
  mkdir -p "$explore/corpus/$fuzzer" "$findings"
  log=$explore/$fuzzer.log
  echo "== $fuzzer for ${seconds}s"
  # No -seed: libFuzzer picks one and logs it, so that a run can be repeated.
  if (cd "$explore" && env "${fuzz_env[@]}" "$build/bin/$fuzzer" -max_total_time="$seconds" \
      "${fuzz_limits[@]}" "${fuzz_rss_limit[@]}" -print_final_stats=1 -artifact_prefix="$findings/" \
      ${fuzz_dict[@]+"${fuzz_dict[@]}"} "$explore/corpus/$fuzzer" "${fuzz_dirs[@]}" \
      </dev/null >"$log" 2>&1); then
    grep -E '^INFO: Seed: |^Done [0-9]+ runs' "$log" || true
  else
    echo "$fuzzer failed; its output:"
    tail -n 60 "$log"
    grep -E '^artifact_prefix=.*Test unit written to ' "$log" | sed 's/.*Test unit written to /finding: /' || true
    failed=1
  fi
done
exit $failed
