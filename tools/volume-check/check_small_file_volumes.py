#!/usr/bin/env python3
"""Makes volumes of many small files with the real tools, scans each with
harbex-scan and compares what it lists and copies with what was written.

For every volume: mkfs, then (mtools for FAT32, a mount of exfat-fuse or
ntfs-3g, xorriso's HFS+ cut out of its Apple partition map, written once so
nothing deleted) files of 0 to 8 KiB (--max-size) in folders of up to 2,000
under names with spaces, accents, Cyrillic and CJK, then deletions as a folder
tree and as scattered files (a tenth of the rest); --disk puts the volume in an
MBR disk at the sector it names. The scans' listings are checked for:
  - volumes: how many file-system volumes the scan reports (one is right),
  - each live file listed once, at its path, with its size,
  - made up: a file-system entry whose path, or for a deleted one whose name
    and size, no written file has,
  - the exit status: 0 (4 with --recover, where deleted files are copied
    partly), never 8, as every sector of the image reads,
  - with --recover: a copy counted whole whose bytes are not the file's.
Needs root (loop devices, mounts). The volume is checked first by its own
checker (fsck.fat, fsck.exfat, ntfsfix -n); one line of figures per scan;
exits 1 where any check of a scan fails, 2 where the volume written is unsound.

  check_small_file_volumes.py --scan build/release/tools/harbex-scan/harbex-scan \
      --fs fat32 --cluster 4096 --files 1500 --delete tree,scattered --seed 7
"""
import argparse
import collections
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata

FIXTURE_LIB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                           "fixtures", "lib")
NAME_PARTS = ["report", "Fotó", "файл", "資料", "notes 2021", "Ärger", "x", "Ñandú", "data"]


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def make_filesystem(fs, image, cluster, size_mib, extra):
    with open(image, "wb") as f:
        f.truncate(size_mib << 20)
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if fs == "fat32":
        run(["mkfs.fat", "-F", "32", "-S", "512", "-s", str(cluster // 512), "-n", "SMALL"]
            + extra + [image], **quiet)
    elif fs == "exfat":
        run(["mkfs.exfat", "-c", str(cluster), "-L", "SMALL"] + extra + [image], **quiet)
    elif fs == "ntfs":
        run(["mkntfs", "-F", "-Q", "-c", str(cluster), "-L", "SMALL"] + extra + [image], **quiet)


def mount(fs, image, point):
    """Mounts; returns the loop device to detach afterwards, if any."""
    if fs == "exfat":  # exfat-fuse wants a block device
        loop = run(["losetup", "-f", "--show", image], capture_output=True,
                   text=True).stdout.strip()
        run(["mount.exfat-fuse", loop, point], stdout=subprocess.DEVNULL)
        return loop
    run(["ntfs-3g", image, point])
    return None


def unmount(point, loop):
    run(["sync"])
    run(["umount", point])
    if loop:
        run(["losetup", "-d", loop])
        # The detach waits for the last user; a scan must not read a volume
        # the driver is still writing.
        while loop in run(["losetup", "-a"], capture_output=True, text=True).stdout:
            time.sleep(0.2)


def volume_checks(fs, image):
    """True where the file system's own checker finds the volume sound."""
    check = {"fat32": ["fsck.fat", "-n"], "exfat": ["fsck.exfat", "-n"],
             "ntfs": ["ntfsfix", "-n"]}.get(fs)
    if check is None:
        return True
    return subprocess.run(check + [image], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


class Volume:
    """Writes and deletes on the image: mtools for FAT32, a mount for the others."""

    def __init__(self, fs, image, point, cluster):
        self.fs, self.image, self.point, self.cluster = fs, image, point, cluster
        self.loop = None
        self.env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")

    def __enter__(self):
        if self.fs in ("exfat", "ntfs"):
            self.loop = mount(self.fs, self.image, self.point)
        return self

    def __exit__(self, *exc):
        if self.fs in ("exfat", "ntfs"):
            unmount(self.point, self.loop)

    def copy_in(self, stage):
        tops = [os.path.join(stage, t) for t in sorted(os.listdir(stage))]
        if self.fs == "fat32":
            run(["mcopy", "-s", "-m", "-i", self.image] + tops + ["::/"], env=self.env)
        elif self.fs == "hfsplus":
            iso = self.image + ".iso"
            run(["xorriso", "-as", "mkisofs", "-hfsplus", "-hfsplus-block-size",
                 str(self.cluster), "-V", "SMALL", "-o", iso, stage],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            run([sys.executable, os.path.join(FIXTURE_LIB, "cut_hfs.py"), iso, self.image])
            os.unlink(iso)
        else:
            for top in tops:
                shutil.copytree(top, os.path.join(self.point, os.path.basename(top)))

    def delete_tree(self, top):
        if self.fs == "fat32":
            run(["mdeltree", "-i", self.image, "::/" + top], env=self.env)
        else:
            shutil.rmtree(os.path.join(self.point, top))

    def delete_files(self, paths):
        if self.fs == "fat32":
            for i in range(0, len(paths), 200):
                run(["mdel", "-i", self.image] + ["::/" + p for p in paths[i:i + 200]],
                    env=self.env)
        else:
            for path in paths:
                os.unlink(os.path.join(self.point, path))


def write_files(point, count, seed, per_folder, max_size):
    """Writes `count` files under `point`; returns {path: [size, sha256, deleted]}
    and the folders."""
    rng = random.Random(seed)
    files, folders = {}, []
    for i in range(count):
        if i % per_folder == 0:
            folder = "%s %d/%s %d" % (rng.choice(NAME_PARTS), i // per_folder,
                                      rng.choice(NAME_PARTS), i // per_folder)
            os.makedirs(os.path.join(point, folder))
            folders.append(folder)
        name = "%s %05d.%s" % (rng.choice(NAME_PARTS), i, rng.choice(["txt", "bin", "dat"]))
        if rng.random() < 0.2:  # sizes at the edges of a sector
            size = rng.choice([0, 1, 17, 511, 512, 513, max_size])
        else:
            size = rng.randint(1, max_size)
        data = rng.randbytes(size)
        path = folder + "/" + name
        with open(os.path.join(point, path), "wb") as f:
            f.write(data)
        # Times of their own, so that a seed makes the same image every time.
        os.utime(os.path.join(point, path), (1600000000 + 7322 * i,) * 2)
        files[path] = [size, hashlib.sha256(data).hexdigest(), False]
    for folder in folders:
        os.utime(os.path.join(point, folder), (1500000000,) * 2)
        os.utime(os.path.join(point, folder.split("/")[0]), (1500000000,) * 2)
    return files, folders


def delete_files(volume, files, folders, kinds, seed):
    rng = random.Random(seed + 1)
    if "tree" in kinds and len(folders) > 1 and volume.fs != "hfsplus":
        top = folders[len(folders) // 2].split("/")[0]
        volume.delete_tree(top)
        for path in files:
            if path.split("/")[0] == top:
                files[path][2] = True
    if "scattered" in kinds and volume.fs != "hfsplus":
        live = [p for p, v in files.items() if not v[2]]
        scattered = rng.sample(live, len(live) // 10)
        volume.delete_files(scattered)
        for path in scattered:
            files[path][2] = True


def put_in_disk(image, start):
    """Makes `image` an MBR disk whose one partition, at sector `start`, is the volume."""
    volume = image + ".volume"
    os.rename(image, volume)
    size = os.path.getsize(volume)
    with open(image, "wb") as disk, open(volume, "rb") as src:
        disk.truncate(start * 512 + size + (1 << 20))
        disk.seek(start * 512)
        shutil.copyfileobj(src, disk, 1 << 20)
    os.unlink(volume)
    run(["sfdisk", "-q", image], input=b"%d,%d,c\n" % (start, size // 512),
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def parse_listing(text):
    entries, volumes = [], []
    for line in text.splitlines():
        f = line.split("\t")
        if f[0] == "partition" and len(f) >= 5:
            volumes.append((f[1], f[3], f[4]))
        elif len(f) >= 7 and f[0].isdigit():
            # HFS+ keeps names decomposed; the written names are composed.
            entries.append((f[0], unicodedata.normalize("NFC", f[1]), int(f[2]), f[3] == "1",
                            f[4] == "1", f[1]))
    return entries, volumes


def copy_digest(recover_dir, path, not_whole):
    """The sha256 of the copy of `path` counted whole, or None."""
    copy = os.path.join(recover_dir, path)
    if not os.path.isfile(copy) or copy in not_whole:
        return None
    with open(copy, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def check_scan(scan, mode, image, files, recover_dir):
    cmd = [scan, "--" + mode, "--all", image]
    if recover_dir:
        cmd[2:2] = ["--recover", recover_dir]
    proc = subprocess.run(cmd, capture_output=True, text=True, errors="replace")
    entries, _ = parse_listing(proc.stdout)
    _, volumes = parse_listing(proc.stderr)
    fs_types = {v[0] for v in volumes}
    not_whole = {line.split(": ", 1)[0] for line in proc.stderr.splitlines() if ": " in line}
    deleted_names = {(p.rsplit("/", 1)[-1], v[0]) for p, v in files.items() if v[2]}
    deleted_sizes = {v[0] for v in files.values() if v[2]}
    # Tiny files may share their bytes by chance; they are not told apart by them.
    by_digest = {v[1]: p for p, v in files.items() if v[0] >= 32}
    # Entries listed under one path are copied under names the copy makes up;
    # which copy is whose cannot be told, so their bytes are not read.
    listed_twice = {p for p, n in collections.Counter(e[5] for e in entries).items() if n > 1}
    seen, made_up, renamed, raw, false_whole, whole = {}, [], set(), 0, 0, 0
    for kind, path, size, deleted, folder, listed_path in entries:
        if folder:
            continue
        if kind not in fs_types:
            raw += 1
            continue
        inner = path.split("/", 1)[1] if "/" in path else path
        written = files.get(inner)
        digest = None
        if recover_dir and listed_path not in listed_twice:
            digest = copy_digest(recover_dir, listed_path, not_whole)
        whole += digest is not None
        if written is not None and written[0] == size:
            seen[inner] = seen.get(inner, 0) + 1
            false_whole += digest is not None and digest != written[1]
        elif not deleted:
            made_up.append(path)
            false_whole += digest is not None
        elif digest is not None:
            # A deleted file whose name was lost: its copy tells which it is.
            original = by_digest.get(digest)
            if original is None and size >= 32:
                made_up.append(path)
                false_whole += 1
            elif original is not None:
                seen[original] = seen.get(original, 0) + 1
                renamed.add(original)
        elif (inner.rsplit("/", 1)[-1], size) in deleted_names or size in deleted_sizes:
            renamed.add(path)  # cannot tell which; counted once
        else:
            made_up.append(path)
    live = [p for p, v in files.items() if not v[2]]
    dead = [p for p, v in files.items() if v[2]]
    twice = [p for p, n in seen.items() if n > 1]
    result = {
        "mode": mode, "exit": proc.returncode, "volumes": len(volumes),
        "listed": sum(1 for e in entries if not e[4]), "raw": raw,
        "live missing": sum(1 for p in live if p not in seen),
        "deleted at path": sum(1 for p in dead if p in seen and p not in renamed),
        "deleted renamed": len(renamed), "deleted written": len(dead),
        "twice": len(twice), "made up": len(made_up),
    }
    if recover_dir:
        result["whole"] = whole
        result["false whole"] = false_whole
    bad = (result["volumes"] != 1 or result["live missing"] or twice or made_up
           or proc.returncode not in (0, 4) or (not recover_dir and proc.returncode != 0)
           or false_whole)
    examples = ["made up: " + p for p in made_up[:5]] + ["twice: " + p for p in twice[:5]]
    return result, examples, proc.stderr.splitlines()[-8:], bool(bad)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--scan", required=True)
    ap.add_argument("--fs", choices=["fat32", "exfat", "ntfs", "hfsplus"], default="fat32")
    ap.add_argument("--cluster", type=int, default=4096)
    ap.add_argument("--files", type=int, default=1500)
    ap.add_argument("--size-mib", type=int, default=0, help="default: fits the files")
    ap.add_argument("--delete", default="", help="tree, scattered, or both comma-separated")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--mkfs-args", default="", help="more options for mkfs, e.g. \"-f 1 -R 12\"")
    ap.add_argument("--max-size", type=int, default=8192, help="largest file, bytes")
    ap.add_argument("--disk", type=int, default=0, metavar="SECTOR",
                    help="scan an MBR disk holding the volume at this sector")
    ap.add_argument("--per-folder", type=int, default=0,
                    help="files a folder; default: 2,000, fewer for fewer than 10,000 files")
    ap.add_argument("--modes", default="complete,partition")
    ap.add_argument("--recover", action="store_true", help="also copy with --complete")
    ap.add_argument("--keep", help="keep the image at this path")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="volcheck-")
    image, point = os.path.join(work, "volume.img"), os.path.join(work, "mnt")
    os.mkdir(point)
    size = args.size_mib or max(64, args.files * max(args.cluster, 4096) * 3 // (1 << 20) + 64)
    if args.fs == "fat32":  # FAT32 needs 65,525 clusters
        size = max(size, 65600 * args.cluster // (1 << 20) + 8)
    try:
        make_filesystem(args.fs, image, args.cluster, size, args.mkfs_args.split())
        stage = os.path.join(work, "stage")
        per_folder = args.per_folder or min(2000, max(100, args.files // 5))
        files, folders = write_files(stage, args.files, args.seed, per_folder, args.max_size)
        with Volume(args.fs, image, point, args.cluster) as volume:
            volume.copy_in(stage)
            delete_files(volume, files, folders, args.delete.split(","), args.seed)
        shutil.rmtree(stage)
        if not volume_checks(args.fs, image):
            print("the volume written is not sound by its own checker; nothing scanned")
            return 2
        if args.disk:
            put_in_disk(image, args.disk)
        print("# %s%s cluster %d, %d MiB, %d files of up to %d bytes (%d deleted: %s), seed %d"
              % (args.fs, " in an MBR disk at %d" % args.disk if args.disk else "", args.cluster, size, len(files),
                 args.max_size, sum(v[2] for v in files.values()), args.delete or "none",
                 args.seed))
        failed = False
        for mode in args.modes.split(","):
            rec = os.path.join(work, "rec") if args.recover and mode == "complete" else None
            result, examples, tail, bad = check_scan(args.scan, mode, image, files, rec)
            failed |= bad
            print(("FAIL " if bad else "ok   ") + " ".join("%s=%s" % kv for kv in result.items()))
            for example in examples:
                print("     " + example)
            if bad:
                for line in tail:
                    print("     | " + line)
            if rec:
                shutil.rmtree(rec, ignore_errors=True)
        if args.keep:
            shutil.move(image, args.keep)
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
