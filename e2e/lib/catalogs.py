"""Photo-library catalogues for the end-to-end tests, built from scratch with sqlite3 over photos
drawn by photos.py."""
import os
import shutil
import sqlite3

from photos import make_planted_folder


def make_photos_library(library, folder="2024/05"):
    """Creates a Photos library folder: the planted photos under originals/`folder`, listed in
    database/Photos.sqlite, plus a byte copy that lies in the library's trash and a video. Answers
    the planted groups (see make_planted_folder) and the trashed copy's file name."""
    originals = os.path.join(library, "originals", *folder.split("/"))
    planted = make_planted_folder(originals)
    trashed = "single one in trash.jpg"
    shutil.copyfile(os.path.join(originals, "single one.jpg"), os.path.join(originals, trashed))
    os.makedirs(os.path.join(library, "database"))
    db = sqlite3.connect(os.path.join(library, "database", "Photos.sqlite"))
    db.execute("CREATE TABLE ZASSET (Z_PK INTEGER PRIMARY KEY, ZDIRECTORY TEXT, ZFILENAME TEXT,"
               " ZTRASHEDSTATE INTEGER, ZKIND INTEGER, ZUUID TEXT)")
    rows = [(folder, name, 0, 0) for name in sorted(os.listdir(originals)) if name != trashed]
    rows += [(folder, trashed, 1, 0), (folder, "clip.mov", 0, 1)]
    db.executemany("INSERT INTO ZASSET (ZDIRECTORY, ZFILENAME, ZTRASHEDSTATE, ZKIND) VALUES (?, ?, ?, ?)", rows)
    db.commit()
    db.close()
    return planted, trashed
