#!/usr/bin/env python3
"""Moving photos across file systems: `mq-cmd move_files` beside coreutils `mv`, in one run.

Each case makes its photos afresh on the source file system (by default under build-bench/, on the
disk of the checkout) and moves them into a folder on the target file system (by default
/dev/shm, a tmpfs). The two programs run in interleaved pairs on identical folders; the medians of
wall time and of CPU time (user + system of the child) are compared, MarlowQuint's figure divided by
mv's, and set against the goals.

    bench/move_vs_mv.py [--mq-cmd build-bench/mq-cmd] [--source DIR] [--target DIR] [--pairs 3]
"""
import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# (files, bytes each, goal for the wall-time ratio, goal for the CPU ratio)
CASES = [
    (2000, 20 * 1000, 1.0, 2.0),
    (200, 12 * 1000 * 1000, 0.8, 1.3),
]


def make_photos(folder, count, size):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    block = os.urandom(size)
    paths = []
    for i in range(count):
        path = os.path.join(folder, "IMG_%05d.jpg" % i)
        with open(path, "wb") as f:
            f.write(block)
        paths.append(path)
    # Both programs start from clean pages on the source disk.
    os.sync()
    return paths


def timed(argv, env):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    done = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (argv[0], done.returncode, done.stderr.decode(errors="replace")[:500]))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def run_one(who, args, env, count, size):
    src = os.path.join(args.source, who)
    dst = os.path.join(args.target, who)
    paths = make_photos(src, count, size)
    shutil.rmtree(dst, ignore_errors=True)
    os.makedirs(dst)
    if who == "marlowquint":
        argv = [args.mq_cmd, "move_files", json.dumps({"paths": paths, "targetDir": dst})]
    else:
        argv = ["mv", "-t", dst] + paths
    figures = timed(argv, env)
    moved = len(os.listdir(dst))
    if moved != count or os.listdir(src):
        sys.exit("%s moved %d of %d photos" % (who, moved, count))
    shutil.rmtree(dst)
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mq-cmd", default="build-bench/mq-cmd")
    parser.add_argument("--source", default="build-bench/move-bench")
    parser.add_argument("--target", default="/dev/shm/marlowquint-move-bench")
    parser.add_argument("--pairs", type=int, default=3)
    args = parser.parse_args()
    args.source = os.path.abspath(args.source)
    args.target = os.path.abspath(args.target)

    data_home = tempfile.mkdtemp(prefix="mq-move-bench-")
    env = dict(os.environ, XDG_DATA_HOME=data_home)
    # The store is made once, before anything is timed.
    subprocess.run([args.mq_cmd, "get_photo_count", "{}"], env=env, check=True, stdout=subprocess.DEVNULL)

    print("%-14s %-12s %8s %8s   %s" % ("files", "program", "wall", "cpu", "goal"))
    failed = False
    try:
        for count, size, wall_goal, cpu_goal in CASES:
            figures = {"marlowquint": [], "mv": []}
            for pair in range(args.pairs):
                # Interleaved, and each program goes first in every other pair.
                order = ("marlowquint", "mv") if pair % 2 == 0 else ("mv", "marlowquint")
                for who in order:
                    figures[who].append(run_one(who, args, env, count, size))
            medians = {who: (statistics.median(w for w, _ in f), statistics.median(c for _, c in f))
                       for who, f in figures.items()}
            wall_x = medians["marlowquint"][0] / medians["mv"][0]
            cpu_x = medians["marlowquint"][1] / medians["mv"][1]
            label = "%d x %s" % (count, "%d KB" % (size // 1000) if size < 10**6 else "%d MB" % (size // 10**6))
            for who in ("marlowquint", "mv"):
                print("%-14s %-12s %7.3fs %7.3fs" % (label, who, *medians[who]))
            met = wall_x <= wall_goal and cpu_x <= cpu_goal
            failed |= not met
            print("%-14s %-12s %7.2fx %7.2fx   at most %.1fx, %.1fx: %s" %
                  (label, "ratio", wall_x, cpu_x, wall_goal, cpu_goal, "met" if met else "MISSED"))
    finally:
        shutil.rmtree(data_home, ignore_errors=True)
        shutil.rmtree(args.source, ignore_errors=True)
        shutil.rmtree(args.target, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
