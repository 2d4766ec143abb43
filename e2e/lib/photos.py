"""Photo folders for the end-to-end tests, drawn with ImageMagick: distinct originals and their
planted copies (a byte copy, a smaller copy, a re-encoded copy, a rotated copy), so a scan has
known groups."""
import os
import random
import shutil
import struct
import subprocess
import zlib


def _run(*args):
    subprocess.run(["convert", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def draw(path, seed, size=(800, 600), quality=92):
    """A smooth random picture: the same seed draws the same picture."""
    w, h = size
    _run("-seed", str(seed), "-size", f"{w // 12}x{h // 12}", "plasma:fractal", "-blur", "0x1",
         "-resize", f"{w}x{h}!", "-quality", str(quality), path)


def make_planted_folder(root, prefix=""):
    """Creates `root` with eight photos and answers the planted groups as lists of file names:
    "exact" holds only the byte copy's group; "similar" holds the four copy groups. The two
    "single" photos belong to no group."""
    os.makedirs(root, exist_ok=True)
    p = lambda name: os.path.join(root, prefix + name)
    draw(p("beach.jpg"), 11)
    shutil.copyfile(p("beach.jpg"), p("beach copy.jpg"))
    draw(p("forest.jpg"), 22)
    _run(p("forest.jpg"), "-resize", "50%", p("forest small.jpg"))
    draw(p("harbour.jpg"), 33)
    _run(p("harbour.jpg"), "-quality", "55", p("harbour recoded.jpg"))
    draw(p("meadow.jpg"), 44)
    _run(p("meadow.jpg"), "-rotate", "90", p("meadow rotated.jpg"))
    draw(p("single one.jpg"), 55)
    draw(p("single two.jpg"), 66)
    n = lambda name: prefix + name
    return {
        "exact": [[n("beach.jpg"), n("beach copy.jpg")]],
        "similar": [
            [n("beach.jpg"), n("beach copy.jpg")],
            [n("forest.jpg"), n("forest small.jpg")],
            [n("harbour.jpg"), n("harbour recoded.jpg")],
            [n("meadow.jpg"), n("meadow rotated.jpg")],
        ],
        "single": [n("single one.jpg"), n("single two.jpg")],
    }


def make_bulk_folder(root, count, size=(4000, 3000), originals=4):
    """Creates `root` with `count` large photos (byte copies of a few drawn originals), so that
    fingerprinting them takes seconds: time enough to cancel a scan midway. Answers the names."""
    os.makedirs(root, exist_ok=True)
    bases = []
    for i in range(originals):
        base = os.path.join(root, f"bulk {i:02d}.jpg")
        draw(base, 500 + i, size=size)
        bases.append(base)
    names = [os.path.basename(b) for b in bases]
    for i in range(count - originals):
        name = f"bulk copy {i:04d}.jpg"
        shutil.copyfile(bases[i % originals], os.path.join(root, name))
        names.append(name)
    return names


def add_sized_groups(root, prefix="sized "):
    """Adds three groups of byte copies to `root` whose orders differ by size and by count: a large
    picture twice, a small one four times, a medium one three times. Answers them as lists of file
    names, largest recoverable space first."""
    os.makedirs(root, exist_ok=True)
    groups = []
    for tag, seed, size, copies in [("large", 77, (1600, 1200), 2), ("medium", 88, (800, 600), 3),
                                    ("small", 99, (320, 240), 4)]:
        names = [f"{prefix}{tag} {i}.jpg" for i in range(copies)]
        draw(os.path.join(root, names[0]), seed, size)
        for name in names[1:]:
            shutil.copyfile(os.path.join(root, names[0]), os.path.join(root, name))
        groups.append(names)
    return groups


def add_long_named_copy(root, prefix=""):
    """Adds to `root` a drawn photo and a smaller copy of it whose name takes 250 bytes, too long for
    the Trash's record of it ("NAME.trashinfo" passes the 255-byte limit of a file name), so moving
    that copy to the Trash fails. Answers [original, copy] as file names."""
    os.makedirs(root, exist_ok=True)
    original = f"{prefix}lighthouse.jpg"
    stem = f"{prefix}lighthouse small "
    copy = stem + "x" * (250 - len(stem.encode()) - len(".jpg")) + ".jpg"
    draw(os.path.join(root, original), 123)
    _run(os.path.join(root, original), "-resize", "50%", os.path.join(root, copy))
    return [original, copy]


def write_noise_png(path, seed, size=48):
    """A small PNG of random colours, written without ImageMagick (thousands take a moment)."""
    rnd = random.Random(seed)
    rows = b"".join(b"\0" + rnd.randbytes(size * 3) for _ in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def make_copy_groups(root, groups, copies):
    """Creates `root` with `groups` distinct small photos and `copies` byte copies of each, so an exact
    scan finds `groups` groups. Answers (originals, copies) as lists of paths."""
    os.makedirs(root, exist_ok=True)
    originals, copied = [], []
    for g in range(groups):
        original = os.path.join(root, f"photo {g:04d}.png")
        write_noise_png(original, 1000 + g)
        originals.append(original)
        for c in range(copies):
            copy = os.path.join(root, f"photo {g:04d} copy {c}.png")
            shutil.copyfile(original, copy)
            copied.append(copy)
    return originals, copied


if __name__ == "__main__":
    import json
    import sys
    print(json.dumps(make_planted_folder(sys.argv[1])))
