"""Draws a folder of exact-duplicate groups for the window benchmarks: `count` groups of two byte
copies each. A few pictures are drawn with ImageMagick; each group's original is one of them with a
JPEG comment naming the group put right after the start marker, so every group has its own size
and first 1,024 bytes while every file stays a valid JPEG.

    python3 bench/lib/exact_groups.py FOLDER COUNT"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "e2e", "lib"))
from photos import draw  # noqa: E402

PICTURES = 16
PER_FOLDER = 500


def with_comment(jpeg, text):
    body = text.encode()
    return jpeg[:2] + b"\xff\xfe" + (len(body) + 2).to_bytes(2, "big") + body + jpeg[2:]


def make_exact_groups(root, count, size=(480, 360)):
    os.makedirs(root, exist_ok=True)
    pictures = []
    for seed in range(PICTURES):
        path = os.path.join(root, f"picture {seed}.tmp")
        draw(path + ".jpg", 1000 + seed, size, quality=85)
        with open(path + ".jpg", "rb") as f:
            pictures.append(f.read())
        os.remove(path + ".jpg")
    for i in range(count):
        folder = os.path.join(root, f"batch {i // PER_FOLDER:03d}")
        os.makedirs(folder, exist_ok=True)
        data = with_comment(pictures[i % PICTURES], f"group {i}")
        for copy in ("a", "b"):
            with open(os.path.join(folder, f"g{i:05d}{copy}.jpg"), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    make_exact_groups(sys.argv[1], int(sys.argv[2]))
