#!/usr/bin/env bash
# Hashes the same files through our BLAKE3 (orvale_blake3_sum: best kernel,
# one thread) and through b3sum --num-threads 1, like for like: both map the
# same file from a tmpfs of huge pages, and each rate is the marginal one,
# the processor time (task-clock: user and system) of hashing 256 MiB less
# that of hashing 128 MiB, over 128 MiB, so that starting the process and
# mapping the first pages count for neither. Each time is the least of
# several runs, the two tools taking turns. Checks that both give the same
# digests, prints both rates, and the ratio (ours over b3sum's) as the last
# line.
# Needs root for the mount.
# Usage: orvale/encoding/blake3_vs_b3sum.sh [build dir, default build]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
ours=$build/benchmarks/orvale_blake3_sum
command -v b3sum >/dev/null || { echo "b3sum is not installed (apt-get install b3sum)"; exit 1; }
[ -x "$ours" ] || { echo "build $ours first (cmake --build build --target orvale_blake3_sum)"; exit 1; }
dir=$(mktemp -d)
mount -t tmpfs -o huge=always,size=512m murkmere-blake3 "$dir"
trap 'umount "$dir"; rmdir "$dir"' EXIT
# Byte i is i mod 251, as in the benchmark.
python3 -c "
import sys
block = bytes(i % 251 for i in range(251 * 4096))
for name, mib in (('small', 128), ('large', 256)):
    with open(sys.argv[1] + '/' + name, 'wb') as out:
        n = mib << 20
        while n > 0:
            out.write(block[:n]); n -= len(block)
" "$dir"
python3 - "$ours" "$dir" <<'PY'
import os, subprocess, sys

ours, folder = sys.argv[1], sys.argv[2]
tools = {"ours": [ours], "b3sum": ["b3sum", "--num-threads", "1"]}

def task_clock(command):
    """Processor seconds (user and system) of one run of the command."""
    pid = os.posix_spawnp(command[0], command, os.environ,
                          file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit(f"{command[0]} failed")
    return usage.ru_utime + usage.ru_stime

digests = {}
for name, command in tools.items():
    for size in ("small", "large"):
        out = subprocess.run(command + [f"{folder}/{size}"], capture_output=True, text=True,
                             check=True).stdout.split()[0]
        digests.setdefault(size, set()).add(out)
# The tools take turns, run after run, so that a busy spell of the machine
# falls on both alike; each time is the least of its runs.
best = {}
for _ in range(9):
    for name, command in tools.items():
        for size in ("small", "large"):
            seconds = task_clock(command + [f"{folder}/{size}"])
            best[name, size] = min(best.get((name, size), seconds), seconds)
rates = {name: 128 / (best[name, "large"] - best[name, "small"]) for name in tools}
for size, found in digests.items():
    if len(found) != 1:
        sys.exit(f"the digests of the {size} file differ: {sorted(found)}")
print(f"ours  {rates['ours']:8.0f} MiB/s (best kernel, one thread, marginal over 128 MiB)")
print(f"b3sum {rates['b3sum']:8.0f} MiB/s (--num-threads 1, marginal over 128 MiB)")
print(f"{rates['ours'] / rates['b3sum']:.2f}")
PY
