#!/usr/bin/env bash
# Hashes the same 64 MiB through our BLAKE3 (best kernel, one thread) and
# through b3sum --num-threads 1, and prints both rates and their ratio.
# Usage: orvale/encoding/blake3_vs_b3sum.sh [build dir, default build]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
bench=$build/benchmarks/orvale_blake3_benchmark
command -v b3sum >/dev/null || { echo "b3sum is not installed (apt-get install b3sum)"; exit 1; }
[ -x "$bench" ] || { echo "build $bench first"; exit 1; }
file=$(mktemp)
trap 'rm -f "$file"' EXIT
# The benchmark's pattern: byte i is i mod 251.
python3 -c "
import sys
block = bytes(i % 251 for i in range(251 * 4096))
out = sys.stdout.buffer
n = 64 << 20
while n > 0:
    out.write(block[:n]); n -= len(block)
" > "$file"
b3sum --num-threads 1 "$file" >/dev/null  # warm the page cache
start=$(date +%s.%N)
for _ in 1 2 3 4 5; do b3sum --num-threads 1 "$file" >/dev/null; done
end=$(date +%s.%N)
b3=$(python3 -c "print(5 * 64 / ($end - $start))")
# CSV columns: name, iterations, real_time, cpu_time, time_unit, bytes_per_second, ...
ours=$("$bench" --benchmark_filter='^BM_Blake3_64MiB/' --benchmark_format=csv 2>/dev/null |
       awk -F, '$6 != "" && $1 != "name" { if ($6 + 0 > best) best = $6 + 0 } END { print best / 1048576 }')
python3 -c "print(f'ours  {float(\"$ours\"):8.0f} MiB/s (best kernel)'); print(f'b3sum {float(\"$b3\"):8.0f} MiB/s (one thread, file read included)'); print(f'ratio {float(\"$ours\") / float(\"$b3\"):.2f}')"
