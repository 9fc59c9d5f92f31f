# SPDX-License-Identifier: MIT
# The fuzz targets, built and run for scripts/test-stress (sourced by it).

fuzz_targets=(number_reader key_decoder line_discipline)

# The libFuzzer options a target needs beyond the common ones: number inputs
# long enough to cross the reader's 4 KiB chunks; terminal sessions of up to
# 300 steps, each of them done on a pseudo-terminal too.
fuzz_options() {
    case $1 in
        number_reader) echo -max_len=12000 ;;
        line_discipline) echo -max_len=600 ;;
    esac
}

# Builds the targets with clang into the given directory.
build_fuzzers() {
    cmake -S fuzz -B "$1" -DCMAKE_CXX_COMPILER=clang++ -DGGTKGV_WERROR=ON >/dev/null
    cmake --build "$1" -j "$(nproc)" >/dev/null
}

#   run_fuzzer BUILD TARGET SECONDS WORK LOG
# Runs TARGET over its committed corpus and WORK, then fuzzes on for SECONDS;
# new inputs go to WORK, never into the committed corpus, and a crashing input
# is kept under BUILD/artifacts. Prints the runs made, or on a finding the
# log's end, and then fails.
run_fuzzer() {
    local build=$1 target=$2 seconds=$3 work=$4 log=$5 started=$SECONDS
    mkdir -p "$build/artifacts" "$work"
    # shellcheck disable=SC2046  # the options are words
    if ! "$build/${target}_fuzz" "$work" "fuzz/corpus/$target" $(fuzz_options "$target") \
        -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "$target: FINDING after $((SECONDS - started)) s (log $log, input under $build/artifacts)"
        return 1
    fi
    echo "$target: $(awk '/^stat::number_of_executed_units/ {print $2}' "$log") runs," \
        "$((SECONDS - started)) s with $seconds s beyond the corpus, no finding"
}

#   merge_corpus BUILD TARGET WORK
# Merges the inputs in WORK that reach new code into the committed corpus,
# fuzz/corpus/TARGET.
merge_corpus() {
    local build=$1 target=$2 work=$3
    # shellcheck disable=SC2046  # the options are words
    "$build/${target}_fuzz" -merge=1 "fuzz/corpus/$target" "$work" $(fuzz_options "$target") \
      >"$build/$target.merge.log" 2>&1
    echo "$target: merged into fuzz/corpus/$target ($(find "fuzz/corpus/$target" -type f | wc -l) inputs)"
}
