#!/usr/bin/env python3
"""Carves the images make_mixed_corpus.py made and compares every copy with
its source file.

intact.img: raw_carve_list's verdict for each laid file (exact and whole,
exact but partly, wrong size, not found), carved files starting outside
every laid file ("false"), and the files harbex-scan --complete --recover and
PhotoRec copy exact, by kind (recall).
damaged.img: per kind and damage, the copies counted whole; each one whose
bytes are not its source's (nor all of another laid file's) is listed, as
is each header-only copy carved larger than 8 MiB.
Usage: check_mixed_corpus.py WORK RAW_CARVE_LIST [HARBEX_SCAN]
(PhotoRec runs when HARBEX_SCAN is given and photorec is on the path.)
"""
import bisect
import collections
import hashlib
import os
import shutil
import subprocess
import sys
import time

SECTOR = 512
LONE_HEADER_LIMIT = 8 << 20


def manifest(image):
    """(kind, start, length, damage, sha256, the source's line in files.list)"""
    rows = []
    with open(image + ".manifest") as f:
        for line in f:
            kind, start, length, how, digest, index = line.rstrip("\n").split("\t")
            rows.append((kind, int(start), int(length), how, digest, int(index)))
    return rows


def carve(tool, image):
    out = subprocess.run([tool, image], check=True, capture_output=True, text=True).stdout
    carved = {}
    for line in out.splitlines():
        fields = line.split("\t")
        if len(fields) == 4 and fields[0].isdigit():
            carved[int(fields[0])] = (int(fields[1]), fields[2] == "whole", fields[3])
    return carved


def digest_at(image, start, size):
    image.seek(start * SECTOR)
    return hashlib.sha256(image.read(size)).hexdigest()


def check_intact(path, tool):
    rows = manifest(path)
    carved = carve(tool, path)
    by_kind = collections.defaultdict(collections.Counter)
    faults = []
    spans = sorted((start, start + (length + SECTOR - 1) // SECTOR) for _, start, length, *_
                   in rows)
    with open(path, "rb") as image:
        for kind, start, length, _, digest, _ in rows:
            c = by_kind[kind]
            c["laid"] += 1
            found = carved.get(start)
            if found is None:
                c["missed"] += 1
                faults.append(f"intact {kind} at {start} ({length} bytes): not found")
                continue
            size, whole, name = found
            exact = size == length and digest_at(image, start, size) == digest
            c["exact" if exact else "wrong"] += 1
            if exact and whole:
                c["whole"] += 1
            if not exact:
                faults.append(f"intact {kind} at {start} ({length} bytes): carved {size} "
                              f"{'whole' if whole else 'partly'} as {name}")
        starts = [s for s, _ in spans]
        for start, (size, whole, name) in sorted(carved.items()):
            i = bisect.bisect_right(starts, start) - 1
            if i >= 0 and start < spans[i][1]:
                continue  # the laid file itself or something inside it
            by_kind["(false)"]["whole" if whole else "wrong"] += 1
            if whole:
                faults.append(f"false file at {start}: {size} bytes whole as {name}")
    print(f"\nintact.img, raw_carve_list: {len(rows)} files")
    print(f"{'kind':10}{'laid':>6}{'exact':>7}{'whole':>7}{'wrong':>7}{'missed':>8}")
    for kind in sorted(by_kind):
        c = by_kind[kind]
        print(f"{kind:10}{c['laid']:>6}{c['exact']:>7}{c['whole']:>7}{c['wrong']:>7}"
              f"{c['missed']:>8}")
    return faults


def check_damaged(path, tool):
    rows = manifest(path)
    carved = carve(tool, path)
    table = collections.defaultdict(collections.Counter)
    faults = []
    # A splice onto a file that begins with the same bytes (lame's MP3 of a
    # sound with and without an ID3v1 tag) makes that file: no fault.
    laid = {row[4]: row[5] for row in manifest(os.path.join(os.path.dirname(path), "intact.img"))}
    others = []
    largest_lone = 0
    with open(path, "rb") as image:
        for kind, start, length, how, digest, index in rows:
            c = table[(kind, how.split(":")[0])]
            c["laid"] += 1
            found = carved.get(start)
            if found is None:
                c["none"] += 1
                continue
            size, whole, name = found
            if how.startswith("header only"):
                largest_lone = max(largest_lone, size)
                if size > LONE_HEADER_LIMIT:
                    faults.append(f"lone header of {kind} at {start}: {size} bytes as {name}")
            if not whole:
                c["partly"] += 1
                continue
            carved_digest = digest_at(image, start, size)
            if carved_digest == digest:
                c["exact"] += 1  # the damage lay past what the copy needs
            elif carved_digest in laid:
                c["exact"] += 1
                others.append(f"damaged {kind} (file {index}), {how}, at {start}: {size} bytes "
                              f"whole as {name}, the bytes of file {laid[carved_digest]}")
            else:
                c["damaged whole"] += 1
                faults.append(f"damaged {kind} (file {index}), {how}, at {start}: {size} bytes "
                              f"counted whole as {name}")
    print(f"\ndamaged.img, raw_carve_list: {len(rows)} copies; largest from a lone header "
          f"{largest_lone} bytes")
    print(f"{'kind':10}{'damage':18}{'laid':>6}{'d.whole':>8}{'exact':>7}{'partly':>8}"
          f"{'none':>6}")
    totals = collections.defaultdict(collections.Counter)
    for (kind, how), c in table.items():
        totals[kind] += c
    for kind in sorted(totals):
        c = totals[kind]
        print(f"{kind:10}{'(all)':18}{c['laid']:>6}{c['damaged whole']:>8}{c['exact']:>7}"
              f"{c['partly']:>8}{c['none']:>6}")
    for other in others:
        print(f"exact as another laid file: {other}")
    return faults


def exact_copies(folder, digests):
    found = collections.Counter()
    for root, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(root, name), "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            if digest in digests:
                found[digest] += 1
    return found


def recall(path, scan, work):
    rows = manifest(path)
    digests = {digest: kind for kind, _, _, _, digest, _ in rows}
    laid = collections.Counter(kind for kind, *_ in rows)
    results = {}
    ours = os.path.join(work, "harbex")
    shutil.rmtree(ours, ignore_errors=True)
    started = time.time()
    subprocess.run([scan, "--complete", "--deep", "--recover", ours, path],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    results["harbex"] = (time.time() - started, exact_copies(ours, digests))
    if shutil.which("photorec"):
        theirs = os.path.join(work, "photorec")
        shutil.rmtree(theirs, ignore_errors=True)
        os.makedirs(theirs)
        started = time.time()
        # PhotoRec runs in WORK: its output folder must not be relative.
        subprocess.run(["photorec", "/log", "/d", os.path.abspath(os.path.join(theirs, "f")),
                        "/cmd", os.path.abspath(path),
                        "partition_none,options,paranoid,fileopt,everything,enable,search"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=work)
        results["photorec"] = (time.time() - started, exact_copies(theirs, digests))
    names = list(results)
    # A file laid twice counts twice where it was copied twice.
    placed = collections.Counter(digest for _, _, _, _, digest, _ in rows)
    exact = {n: collections.Counter({d: min(c, placed[d]) for d, c in results[n][1].items()})
             for n in names}
    print("\nrecall on intact.img: files copied exact, by kind")
    print(f"{'kind':10}{'laid':>6}" + "".join(f"{n:>10}" for n in names))
    for kind in sorted(laid):
        print(f"{kind:10}{laid[kind]:>6}" + "".join(
            f"{sum(c for d, c in exact[n].items() if digests[d] == kind):>10}" for n in names))
    print(f"{'total':10}{len(rows):>6}" + "".join(f"{sum(exact[n].values()):>10}"
                                                  for n in names))
    print(f"{'seconds':10}{'':>6}" + "".join(f"{results[n][0]:>10.1f}" for n in names))


def main():
    work, tool = sys.argv[1], sys.argv[2]
    faults = check_intact(os.path.join(work, "intact.img"), tool)
    faults += check_damaged(os.path.join(work, "damaged.img"), tool)
    if len(sys.argv) > 3:
        recall(os.path.join(work, "intact.img"), sys.argv[3], work)
    print(f"\n{len(faults)} faults")
    for fault in faults:
        print("  " + fault)


if __name__ == "__main__":
    main()
