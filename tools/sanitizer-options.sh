# Sourced by the test and fuzz commands: how the sanitizers report. Reports name functions and lines
# through LLVM's symbolizer (package llvm-14), also on a machine that has no other symbolizer on its PATH.
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:external_symbolizer_path=$symbolizer"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:external_symbolizer_path=$symbolizer"
export LSAN_OPTIONS="external_symbolizer_path=$symbolizer"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/tools/tsan.supp:external_symbolizer_path=$symbolizer"
