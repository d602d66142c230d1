#!/usr/bin/env bash
# Builds the stream-decoder fuzzer with clang (libFuzzer + AddressSanitizer) and runs it for a bounded time.
# usage: fuzz_streams.sh SOURCE_DIR WORK_DIR [SECONDS]
set -euo pipefail
src=$1
work=$2
seconds=${3:-20}
mkdir -p "$work/corpus"
qt_flags=$(pkg-config --cflags Qt6Core)
qt_libs=$(pkg-config --libs Qt6Core)
clang++-14 -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -I"$src/src" $qt_flags \
  "$src/tests/legacydb/FuzzStreams.cpp" "$src/src/legacydb/KvLorvaStorageTypes.cpp" "$src/src/legacydb/TEACrypt.cpp" \
  "$src/src/common/CodePage.cpp" "$src/src/common/Error.cpp" "$src/src/common/ExceptionEx.cpp" \
  "$src/src/common/SysUtils.cpp" $qt_libs -lz -o "$work/fuzz_streams"
"$work/fuzz_streams" -max_total_time="$seconds" -max_len=4096 "$work/corpus"
