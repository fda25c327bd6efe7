#!/usr/bin/env python3
"""Makes a carving corpus of files made anew by real tools from one seed:
about 200 files of some 45 formats (JPEG of every sampling, CMYK, restart
markers and Exif thumbnails; TIFF big-endian, 16-bit, multi-page and
JPEG-compressed; layered PSD, WebP, PNG, GIF, BMP; WAV of 16 and 24 bits,
AIFF, MP3 with and without tags, FLAC, Ogg Vorbis, Opus; MP4, MOV, 3GP, M4A,
AVI, Matroska, WebM; DOCX, XLSX, PPTX, ODT, ODS, EPUB, ZIP, PDF, EPS, RTF,
HTML, SVG, MBOX, TAR, gzip, ISO, SQLite), and two images of random bytes:

  intact.img   1 GiB, each file laid once at a sector boundary, half of them
               on a 4 KiB one and half on an odd sector.
  damaged.img  copies of the files of more than eight sectors, each damaged
               one way: cut, a sector-aligned run zeroed, made random, taken
               from a file of the same or another type, spliced with a file
               of the same type, split by other bytes, the header alone
               (followed by random bytes, zeros or 0xFF), the last sector
               lost (taken from the bytes after it); then a long run zeroed,
               sectors of the file swapped or one run repeated over another.

Each image has a manifest beside it (<image>.manifest), one line a copy:
kind, start sector, length laid, damage ("intact" for intact.img, else the
damage, a colon and where it lies), sha256 of the source file, its line in
WORK/files.list (after the first, which counts the damaged files). The files themselves are kept in WORK/files.
check_mixed_corpus.py carves both images and compares.
Needs ImageMagick (run with PATH=/usr/bin:$PATH), ffmpeg, lame, flac, sox,
sqlite3, zip, tar, gzip, xorriso, ghostscript, exiftool and jpegtran.
With --sources other the files come from other generators and encoder
settings (OtherSources); without it a seed makes the corpus it always made.
Usage: make_mixed_corpus.py WORK [SEED] [--sources other]
"""
import hashlib
import os
import random
import shutil
import sqlite3
import subprocess
import sys

SECTOR = 512
INTACT_SIZE = 1 << 30
WORDS = ("amber basalt cedar delta ember fjord granite harbor iris juniper kelp lumen "
         "meadow nickel orchid pewter quartz raven sable tundra umber violet willow").split()


class Maker:
    def __init__(self, work, seed):
        self.work = os.path.join(work, "files")
        os.makedirs(self.work, exist_ok=True)
        self.seed = seed
        self.rng = random.Random(seed)
        self.files = []  # (kind, path)
        self.n = 0
        self.first_round = 0

    def path(self, ext):
        self.n += 1
        return os.path.join(self.work, f"f{self.n:03}.{ext}")

    def run(self, *args, cwd=None):
        subprocess.run(args, check=True, cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def add(self, kind, path):
        self.files.append((kind, path))

    def text(self, words):
        return " ".join(self.rng.choice(WORDS) for _ in range(words))

    # Pictures ------------------------------------------------------------
    def picture(self, ext, *options, size=None):
        path = self.path(ext)
        w, h = size or self.rng.choice([(160, 120), (640, 480), (1024, 768), (1600, 1200),
                                        (self.rng.randint(90, 1900), self.rng.randint(60, 1400))])
        source = self.rng.choice(["plasma:fractal", "plasma:", "gradient:navy-gold",
                                  "radial-gradient:white-firebrick"])
        self.run("convert", "-seed", str(self.rng.randrange(1 << 30)), "-size", f"{w}x{h}",
                 source, "-attenuate", "0.4", "+noise", "Gaussian", *options, path)
        return path

    def pictures(self):
        for sampling in ["2x2", "2x1", "1x1", "2x2", self.rng.choice(["2x1", "1x2", "4x1"])]:
            coding = self.rng.choice([[], ["-define", "jpeg:optimize-coding=false"]])
            path = self.picture("jpg", "-sampling-factor", sampling, "-quality",
                                str(self.rng.randint(70, 97)), *coding)
            self.add("JPEG", path)
        for _ in range(2):
            self.add("JPEG", self.picture("jpg", "-colorspace", "CMYK", "-quality", "90"))
        for _ in range(2):
            self.add("JPEG", self.picture("jpg", "-interlace", "JPEG"))
        for n in range(3):  # restart markers, laid by jpegtran
            source = self.picture("jpg", "-sampling-factor", "2x1")
            path = self.path("jpg")
            self.run("jpegtran", "-restart", str(n + 1), "-outfile", path, source)
            os.remove(source)
            self.add("JPEG", path)
        for n in range(4):  # camera photos with an Exif thumbnail
            path = self.picture("jpg", "-sampling-factor", self.rng.choice(["2x1", "2x2"]),
                                size=(2048, 1536))
            thumb = self.picture("jpg", size=(160, 120))
            self.run("exiftool", "-q", "-overwrite_original", "-Make=Canon",
                     f"-Model=Canon EOS {n + 5}D", f"-ThumbnailImage<={thumb}", path)
            os.remove(thumb)
            self.add("JPEG", path)
        for prefix, options in (("PNG24:", []), ("PNG48:", []), ("PNG8:", []),
                                ("", ["-interlace", "PNG"]),
                                ("", ["-define", f"png:compression-level={self.rng.randint(0, 9)}"])):
            path = self.path("png")
            src = self.picture("miff")
            self.run("convert", src, *options, prefix + path)
            os.remove(src)
            self.add("PNG", path)
        for _ in range(3):
            self.add("GIF", self.picture("gif", size=(320, 240)))
        frames = [self.picture("miff", size=(200, 150)) for _ in range(4)]
        path = self.path("gif")
        self.run("convert", "-delay", "20", *frames, path)
        self.add("GIF", path)
        big_endian = ["-define", "tiff:endian=msb"]
        tiles = ["-define", f"tiff:tile-geometry={self.rng.choice([64, 128, 256])}x"
                 f"{self.rng.choice([64, 128, 256])}"]
        for options in (big_endian, ["-depth", "16"], ["-compress", "LZW"], ["-compress", "JPEG"],
                        ["-compress", "Zip", *big_endian], ["-compress", "LZW", "-depth", "16"],
                        ["-compress", self.rng.choice(["LZW", "Zip"]), *tiles],
                        ["-compress", "Zip", "-define", "tiff:predictor=2"]):
            self.add("TIFF", self.picture("tif", *options))
        for pages in (2, 3):
            path = self.path("tif")
            self.run("convert", *frames[:pages], path)
            self.add("TIFF", path)
        path = self.path("tif")
        self.run("convert", *frames[:3], "-depth", "16", "-compress", "LZW", *big_endian, path)
        self.add("TIFF", path)
        for layers in (2, 3):
            path = self.path("psd")
            flat = self.picture("miff", size=(200, 150))
            self.run("convert", flat, *frames[:layers], path)
            os.remove(flat)
            self.add("PSD", path)
        self.add("PSD", self.picture("psd", size=(320, 240)))
        for options in (["-quality", "80"], ["-define", "webp:lossless=true"],
                        ["-quality", "60"]):
            self.add("WebP", self.picture("webp", *options, size=(640, 480)))
        for f in frames:
            os.remove(f)
        self.add("BMP", self.picture("bmp", size=(320, 240)))

    # Sound and movies ----------------------------------------------------
    def noise(self, seconds):
        rate = self.rng.choice([22050, 32000, 44100, 48000])
        layout = self.rng.choice(["stereo", "stereo", "mono"])
        return ["-f", "lavfi", "-i",
                f"anoisesrc=seed={self.rng.randrange(1 << 30)}:d={seconds}:a=0.3:c=pink:r={rate},"
                f"volume=0.5,aformat=channel_layouts={layout}"]

    def video(self, seconds, size=None):
        size = size or self.rng.choice(["320x240", "352x288", "480x272", "640x360"])
        return ["-f", "lavfi", "-i",
                f"life=s={size}:seed={self.rng.randrange(1 << 30)}:mold=10:r=15:"
                f"ratio=0.{self.rng.randint(1, 6)},format=yuv420p,trim=duration={seconds}"]

    def ffmpeg(self, ext, *args):
        path = self.path(ext)
        self.run("ffmpeg", "-v", "error", "-y", *args, path)
        return path

    def sounds(self):
        d = lambda: self.rng.randint(2, 8)  # noqa: E731
        self.add("WAV", self.ffmpeg("wav", *self.noise(d()), "-c:a", "pcm_s16le"))
        self.add("WAV", self.ffmpeg("wav", *self.noise(d()), "-c:a", "pcm_s24le"))
        self.add("AIFF", self.ffmpeg("aiff", *self.noise(d())))
        wav = self.ffmpeg("wav", *self.noise(d()))
        path = self.path("aif")
        self.run("sox", wav, "-b", "24", path)
        self.add("AIFF", path)
        for tags in ([], ["--tt", "Harbour", "--ta", "Tide", "--add-id3v2"], ["--id3v1-only",
                                                                           "--tt", "Cove"]):
            path = self.path("mp3")
            self.run("lame", "--quiet", "-b", str(self.rng.choice([64, 96, 128, 160, 192, 256])),
                     *tags, wav,
                     path)
            self.add("MP3", path)
        path = self.path("mp3")
        self.run("lame", "--quiet", "-V", "4", wav, path)
        self.add("MP3", path)
        for level in (0, 5, 8):
            path = self.path("flac")
            self.run("flac", "-s", f"-{level}", "-o", path, wav)
            self.add("FLAC", path)
        os.remove(wav)
        for _ in range(3):
            self.add("Ogg", self.ffmpeg("ogg", *self.noise(d()), "-c:a", "libvorbis"))
            self.add("Opus", self.ffmpeg("opus", *self.noise(d()), "-c:a", "libopus"))
        self.add("M4A", self.ffmpeg("m4a", *self.noise(d()), "-c:a", "aac"))
        self.add("M4A", self.ffmpeg("m4a", *self.noise(d()), "-c:a", "aac", "-movflags",
                                    "+faststart"))
        self.add("M4A", self.ffmpeg("m4a", *self.noise(d()), "-c:a", "alac"))

    def movies(self):
        d = lambda: self.rng.randint(2, 5)  # noqa: E731
        for ext, kind, codecs in [
                ("mp4", "MP4", ["-c:v", "libx264", "-c:a", "aac",
                                *self.rng.choice([[], ["-profile:v", "baseline"],
                                                  ["-preset", "ultrafast"]])]),
                ("mp4", "MP4", ["-c:v", "libx264", "-c:a", "aac", "-movflags", "+faststart"]),
                ("mp4", "MP4", ["-c:v", "libx265", "-c:a", "aac"]),
                ("mov", "MOV", ["-c:v", "libx264", "-c:a", "aac"]),
                ("mov", "MOV", ["-c:v", "mjpeg", "-c:a", "pcm_s16le"]),
                ("3gp", "3GP", ["-c:v", "mpeg4", "-s", "176x144", "-c:a", "aac", "-ar", "16000",
                                "-ac", "1"]),
                ("avi", "AVI", ["-c:v", "mpeg4", "-c:a", "libmp3lame"]),
                ("avi", "AVI", ["-c:v", "mjpeg", "-c:a", "pcm_s16le"]),
                ("mkv", "Matroska", ["-c:v", "libx264", "-c:a", "libvorbis"]),
                ("mkv", "Matroska", ["-c:v", "mpeg4", "-c:a", "flac"]),
                ("webm", "WebM", ["-c:v", "libvpx", "-b:v", "400k", "-c:a", "libopus"]),
                ("webm", "WebM", ["-c:v", "libvpx-vp9", "-b:v", "300k", "-c:a", "libvorbis"])]:
            seconds = d()
            path = self.ffmpeg(ext, *self.video(seconds), *self.noise(seconds), "-shortest",
                               *codecs)
            self.add(kind, path)

    # Documents and containers -------------------------------------------
    def write(self, ext, text, mode="w"):
        path = self.path(ext)
        with open(path, mode) as f:
            f.write(text)
        return path

    def zipped(self, ext, members, mimetype=None):
        folder = self.path("d")
        os.makedirs(folder)
        for name, text in members.items():
            os.makedirs(os.path.dirname(os.path.join(folder, name)) or folder, exist_ok=True)
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        path = os.path.abspath(self.path(ext))
        if mimetype:
            with open(os.path.join(folder, "mimetype"), "w") as f:
                f.write(mimetype)
            self.run("zip", "-q", "-X", "-0", path, "mimetype", cwd=folder)
            self.run("zip", "-q", "-X", "-r", path, ".", "-x", "mimetype", cwd=folder)
        else:
            self.run("zip", "-q", "-X", "-r", path, ".", cwd=folder)
        shutil.rmtree(folder)
        return path

    def office(self):
        rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.'
                'openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="'
                'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
                'officeDocument" Target="{}"/></Relationships>')
        types = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.'
                 'openxmlformats.org/package/2006/content-types"><Default Extension="rels" '
                 'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/><Override PartName="/'
                 '{}" ContentType="{}"/></Types>')
        ml = "application/vnd.openxmlformats-officedocument."
        for _ in range(2):
            body = "".join(f"<w:p><w:r><w:t>{self.text(40)}</w:t></w:r></w:p>"
                           for _ in range(self.rng.randint(50, 400)))
            self.add("DOCX", self.zipped("docx", {
                "[Content_Types].xml": types.format("word/document.xml",
                                                    ml + "wordprocessingml.document.main+xml"),
                "_rels/.rels": rels.format("word/document.xml"),
                "word/document.xml": '<?xml version="1.0"?><w:document xmlns:w="http://schemas.'
                'openxmlformats.org/wordprocessingml/2006/main"><w:body>' + body +
                "</w:body></w:document>"}))
        rows = "".join(f'<row r="{r}"><c r="A{r}"><v>{self.rng.randint(0, 99999)}</v></c></row>'
                       for r in range(1, 2000))
        self.add("XLSX", self.zipped("xlsx", {
            "[Content_Types].xml": types.format("xl/workbook.xml",
                                                ml + "spreadsheetml.sheet.main+xml"),
            "_rels/.rels": rels.format("xl/workbook.xml"),
            "xl/workbook.xml": "<workbook><sheets><sheet name=\"A\" r:id=\"rId1\"/></sheets>"
            "</workbook>",
            "xl/worksheets/sheet1.xml": f"<worksheet><sheetData>{rows}</sheetData></worksheet>"}))
        slides = {f"ppt/slides/slide{n}.xml": f"<p:sld><p:txBody>{self.text(300)}</p:txBody>"
                  "</p:sld>" for n in range(1, 8)}
        self.add("PPTX", self.zipped("pptx", {
            "[Content_Types].xml": types.format("ppt/presentation.xml",
                                                ml + "presentationml.presentation.main+xml"),
            "_rels/.rels": rels.format("ppt/presentation.xml"),
            "ppt/presentation.xml": "<p:presentation/>", **slides}))
        for ext, kind, mime in (("odt", "ODT", "text"), ("ods", "ODS", "spreadsheet")):
            self.add(kind, self.zipped(ext, {
                "META-INF/manifest.xml": "<manifest:manifest/>",
                "content.xml": f"<office:document-content>{self.text(5000)}"
                "</office:document-content>",
                "meta.xml": "<office:document-meta/>"},
                mimetype=f"application/vnd.oasis.opendocument.{mime}"))
        self.add("EPUB", self.zipped("epub", {
            "META-INF/container.xml": "<container/>",
            "OEBPS/chapter.xhtml": f"<html><p>{self.text(4000)}</p></html>"},
            mimetype="application/epub+zip"))

    def ghostscript(self, device, ext):
        """A PostScript page of a noisy picture and text, written by gs."""
        w, h = self.rng.choice([(64, 48), (200, 150), (320, 240)])
        pixels = self.rng.randbytes(w * h * 3).hex()
        ps = self.write("ps", f"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 {w} {h + 20}\n"
                        f"/Helvetica findfont 9 scalefont setfont 2 {h + 6} moveto "
                        f"({self.text(6)}) show\n{w} {h} scale\n{w} {h} 8 [{w} 0 0 -{h} 0 {h}]"
                        f" {{currentfile {w * 3} string readhexstring pop}} false 3 colorimage\n"
                        f"{pixels}\nshowpage\n")
        path = self.path(ext)
        self.run("gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", f"-sDEVICE={device}",
                 f"-sOutputFile={path}", ps)
        os.remove(ps)
        return path

    def documents(self):
        self.office()
        for _ in range(2):
            folder = self.path("d")
            os.makedirs(folder)
            for n in range(self.rng.randint(3, 8)):
                with open(os.path.join(folder, f"part{n}.txt"), "w") as f:
                    f.write(self.text(self.rng.randint(200, 20000)))
            with open(os.path.join(folder, "blob.bin"), "wb") as f:
                f.write(self.rng.randbytes(self.rng.randint(1000, 300000)))
            path = os.path.abspath(self.path("zip"))
            self.run("zip", "-q", "-r", path, ".", cwd=folder)
            self.add("ZIP", path)
            path = os.path.abspath(self.path("tar"))
            self.run("tar", "-cf", path, ".", cwd=folder)
            self.add("TAR", path)
            gz = self.path("gz")
            with open(gz, "wb") as out:
                subprocess.run(["gzip", "-c", "-n"], stdin=open(path, "rb"), stdout=out,
                               check=True)
            self.add("GZ", gz)
            path = os.path.abspath(self.path("iso"))
            self.run("xorriso", "-as", "mkisofs", "-quiet", "-o", path, "-R", "-J", folder)
            self.add("ISO", path)
            shutil.rmtree(folder)
        for _ in range(2):
            ps = self.write("ps", "%!PS\n/Times-Roman findfont 11 scalefont setfont\n" + "".join(
                f"72 {720 - 14 * (n % 48)} moveto ({self.text(8)}) show\n" +
                ("showpage\n" if n % 48 == 47 else "") for n in range(self.rng.randint(60, 400)))
                + "showpage\n")
            path = self.path("pdf")
            self.run("ps2pdf", ps, path)
            os.remove(ps)
            self.add("PDF", path)
        for device, ext, kind in (("pdfwrite", "pdf", "PDF"), ("eps2write", "eps", "EPS"),
                                  ("eps2write", "eps", "EPS")):
            self.add(kind, self.ghostscript(device, ext))
        for _ in range(2):
            self.add("RTF", self.write("rtf", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}\n" +
                                       "".join(f"\\par {self.text(30)}\n"
                                               for _ in range(self.rng.randint(50, 600))) + "}\n"))
            self.add("HTML", self.write("html", "<!DOCTYPE html>\n<html><head><title>" +
                                        self.text(4) + "</title></head><body>\n" +
                                        "".join(f"<p>{self.text(40)}</p>\n"
                                                for _ in range(self.rng.randint(50, 500))) +
                                        "</body></html>\n"))
            self.add("SVG", self.write("svg", '<?xml version="1.0" encoding="UTF-8"?>\n<svg '
                                       'xmlns="http://www.w3.org/2000/svg" width="800" '
                                       'height="600">\n' + "".join(
                                           f'<circle cx="{self.rng.randint(0, 800)}" cy="'
                                           f'{self.rng.randint(0, 600)}" r="'
                                           f'{self.rng.randint(1, 90)}" fill="#'
                                           f'{self.rng.randrange(1 << 24):06x}"/>\n'
                                           for _ in range(self.rng.randint(100, 3000))) +
                                       "</svg>\n"))
            self.add("MBOX", self.write("mbox", "".join(
                f"From sender{n}@example.org Mon Jan  {n % 9 + 1} 10:00:00 2024\n"
                f"From: sender{n}@example.org\nTo: box@example.org\nSubject: {self.text(4)}\n"
                f"Date: Mon, {n % 9 + 1} Jan 2024 10:00:00 +0000\n\n{self.text(200)}\n\n"
                for n in range(self.rng.randint(20, 200)))))
        for _ in range(2):
            self.add("SQLite", self.database())

    def database(self):
        path = self.path("sqlite")
        db = sqlite3.connect(path)
        db.execute(f"PRAGMA page_size={self.rng.choice([1024, 4096, 8192])}")
        db.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, n INTEGER, x REAL, body TEXT)")
        db.execute("CREATE INDEX by_body ON notes(body)")
        if self.rng.random() < 0.5:
            db.execute("CREATE INDEX by_n ON notes(n, x)")
        for _ in range(self.rng.randint(500, 5000)):
            db.execute("INSERT INTO notes (n, x, body) VALUES (?, ?, ?)",
                       (self.rng.randint(-1 << 40, 1 << 40), self.rng.random() * 1e6,
                        self.text(self.rng.randint(3, 40))))
        db.commit()
        db.close()
        return path

    def make(self):
        """Two rounds of every kind; only the first round is damaged."""
        for _ in range(2):
            self.pictures()
            self.sounds()
            self.movies()
            self.documents()
            if not self.first_round:
                self.first_round = len(self.files)
        return [(kind, open(path, "rb").read()) for kind, path in self.files]


class OtherSources(Maker):
    """The same formats and damage from other generators and encoder
    settings: ImageMagick's built-in pictures, patterns and text, test
    patterns and fractals for movies, tones and sweeps for sound, other
    database schemas, and PDF and EPS of JPEG pictures."""

    ENCODINGS = {
        "jpg": [[], ["-define", "jpeg:dct-method=float"], ["-interlace", "Plane"],
                ["-define", "jpeg:optimize-coding=true", "-quality", "100"]],
        "gif": [[], ["-colors", "16"], ["-dither", "None", "-colors", "64"]],
        "tif": [[], ["-define", "tiff:rows-per-strip=1"], ["-define", "tiff:rows-per-strip=64"]],
        "psd": [[], ["-compress", "RLE"], ["-compress", "None"]],
        "webp": [[], ["-define", "webp:method=6"], ["-define", "webp:image-hint=photo"],
                 ["-alpha", "set", "-channel", "A", "-evaluate", "set", "70%", "+channel"]],
        "bmp": [[], ["-type", "Palette"], ["-define", "bmp:format=bmp3"]],
    }

    def colour(self):
        return f"#{self.rng.randrange(1 << 24):06x}"

    def picture(self, ext, *options, size=None):
        path = self.path(ext)
        w, h = size or self.rng.choice([(160, 120), (640, 480), (1024, 768), (1600, 1200),
                                        (self.rng.randint(90, 1900), self.rng.randint(60, 1400))])
        pattern = self.rng.choice(["bricks", "hexagons", "checkerboard", "crosshatch45",
                                   "leftshingle", "circles"])
        source = self.rng.choice([
            [self.rng.choice(["rose:", "logo:", "wizard:", "netscape:"]), "-resize", f"{w}x{h}!"],
            ["tile:granite:"],
            [f"pattern:{pattern}", "+level-colors", f"{self.colour()},{self.colour()}"],
            ["xc:", "+noise", "Random", "-blur", f"0x{self.rng.randint(2, 12)}", "-auto-level"],
            [f"xc:{self.colour()}", "-fill", self.colour(), "-gravity", "center", "-pointsize",
             str(max(8, min(w, h) // self.rng.randint(8, 40))), "-annotate", "+0+0",
             "\\n".join(self.text(4) for _ in range(self.rng.randint(1, 12)))]])
        self.run("convert", "-seed", str(self.rng.randrange(1 << 30)), "-size", f"{w}x{h}",
                 *source, *options, *self.rng.choice(self.ENCODINGS.get(ext, [[]])), path)
        return path

    def noise(self, seconds):
        rate = self.rng.choice([8000, 22050, 44100, 48000, 96000])
        layout = self.rng.choice(["stereo", "mono"])
        low, high = self.rng.randint(60, 400), self.rng.randint(500, 6000)
        source = self.rng.choice([
            f"sine=f={self.rng.randint(110, 1760)}:r={rate}:d={seconds}",
            f"aevalsrc=exprs=0.4*sin(2*PI*({low}+{high - low}*t/{seconds})*t):s={rate}:"
            f"d={seconds}",
            f"anoisesrc=seed={self.rng.randrange(1 << 30)}:d={seconds}:a=0.2:"
            f"c={self.rng.choice(['white', 'brown', 'blue', 'violet'])}:r={rate}"])
        return ["-f", "lavfi", "-i", f"{source},aformat=channel_layouts={layout}"]

    def video(self, seconds, size=None):
        size = size or self.rng.choice(["176x144", "320x240", "426x240", "640x480", "720x400"])
        source = self.rng.choice([
            f"testsrc2=s={size}:r=25", f"mandelbrot=s={size}:r=10", f"smptehdbars=s={size}:r=24",
            f"cellauto=s={size}:r=12:rule={self.rng.randint(1, 255)}:"
            f"seed={self.rng.randrange(1 << 30)}", f"rgbtestsrc=s={size}:r=30"])
        return ["-f", "lavfi", "-i",
                f"{source},noise=alls={self.rng.randint(0, 30)}:allf=t:"
                f"all_seed={self.rng.randrange(1 << 30)},format=yuv420p,trim=duration={seconds}"]

    def ghostscript(self, device, ext):
        """Half the pages from ghostscript's own picture, half a JPEG picture
        ghostscript reads through its DCT filter."""
        if self.rng.random() < 0.5:
            return super().ghostscript(device, ext)
        w, h = self.rng.choice([(64, 48), (200, 150), (400, 300)])
        picture = self.picture("jpg", size=(w, h))
        ps = self.write("ps", f"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 {w} {h}\n"
                        f"/DeviceRGB setcolorspace {w} {h} scale\n<< /ImageType 1 /Width {w} "
                        f"/Height {h} /BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix "
                        f"[{w} 0 0 -{h} 0 {h}] /DataSource ({picture}) (r) file /DCTDecode "
                        f"filter >> image\nshowpage\n")
        path = self.path(ext)
        self.run("gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", f"--permit-file-read={picture}",
                 f"-sDEVICE={device}", f"-sOutputFile={path}", ps)
        os.remove(ps)
        os.remove(picture)
        return path

    def database(self):
        """Rows without row ids, blobs, many small tables or a write-ahead log."""
        path = self.path("sqlite")
        db = sqlite3.connect(path)
        db.execute(f"PRAGMA page_size={self.rng.choice([512, 2048, 4096, 16384, 65536])}")
        db.execute(f"PRAGMA auto_vacuum={self.rng.choice(['NONE', 'FULL', 'INCREMENTAL'])}")
        if self.rng.random() < 0.5:
            db.execute("PRAGMA journal_mode=WAL")
        db.execute("CREATE TABLE tags (name TEXT PRIMARY KEY, n INTEGER) WITHOUT ROWID")
        db.execute("CREATE TABLE blobs (id INTEGER PRIMARY KEY, data BLOB)")
        for n in range(self.rng.randint(1, 40)):
            db.execute(f"CREATE TABLE small{n} (a TEXT, b INTEGER)")
            db.execute(f"INSERT INTO small{n} VALUES (?, ?)", (self.text(3), n))
        for n in range(self.rng.randint(100, 2000)):
            db.execute("INSERT OR REPLACE INTO tags VALUES (?, ?)", (self.text(3) + str(n), n))
        for _ in range(self.rng.randint(5, 200)):
            db.execute("INSERT INTO blobs (data) VALUES (?)",
                       (self.rng.randbytes(self.rng.randint(10, 20000)),))
        db.commit()
        db.execute("PRAGMA journal_mode=DELETE")
        db.close()
        return path


def sectors(n):
    return (n + SECTOR - 1) // SECTOR


def lay_intact(path, files, rng):
    """Lays each file once in INTACT_SIZE random bytes, in a shuffled order
    with random gaps between; returns the manifest."""
    order = list(range(len(files)))
    rng.shuffle(order)
    free = INTACT_SIZE // SECTOR - sum(sectors(len(data)) + 8 for _, data in files)
    if free < 0:
        raise SystemExit("the files do not fit in the image")
    weights = [rng.random() for _ in order]
    gaps = [int(free * w / sum(weights)) // 8 * 8 for w in weights]
    rows = []
    with open(path, "wb") as image:
        noise = random.Random(rng.randrange(1 << 30))
        for _ in range(INTACT_SIZE >> 20):
            image.write(noise.randbytes(1 << 20))
        at = 0
        for n, index in enumerate(order):
            kind, data = files[index]
            start = at + gaps[n]
            if n % 2:
                start += 1 + 2 * rng.randrange(3)  # an odd sector
            image.seek(start * SECTOR)
            image.write(data)
            rows.append((kind, start, len(data), "intact", index))
            at = (start + sectors(len(data)) + 7) // 8 * 8
    return rows


def damage(kind, data, how, files, rng):
    """The bytes laid for one damaged copy of `data` (random bytes follow it
    in the image where it ends short of its slot), and where the damage lies;
    None where the damage needs a file the corpus lacks."""
    n = sectors(len(data))
    body = bytearray(data)
    at = rng.randrange(1, max(2, n - 1)) * SECTOR
    run = min(rng.randint(1, 16) * SECTOR, max(SECTOR, len(data) - at))
    same = [(i, d) for i, (k, d) in enumerate(files) if k == kind and d != data and len(d) > at]
    other = [(i, d) for i, (k, d) in enumerate(files) if k != kind and len(d) > at + run]
    if how == "cut":
        return data[:at], f"cut at {at}"
    if how in ("zeros", "random", "same type", "other type"):
        where = f"{run} bytes at {at}"
        if how == "zeros":
            fill = bytes(run)
        elif how == "random":
            fill = rng.randbytes(run)
        else:
            pool = same if how == "same type" else other
            if not pool:
                return None
            index, source = rng.choice(pool)
            fill = (source[at:at + run] + rng.randbytes(run))[:run]
            where += f" from file {index} ({files[index][0]})"
        body[at:at + run] = fill
        return bytes(body[:len(data)]), where
    if how == "spliced":
        if not same:
            return None
        index, source = rng.choice(same)
        return data[:at] + source[at:], f"at {at} onto file {index}"
    if how == "split":
        gap = rng.randint(1, 64) * SECTOR
        return data[:at] + rng.randbytes(gap) + data[at:], f"at {at} by {gap} bytes"
    if how == "header only":
        keep = rng.randint(1, min(8, n - 1)) * SECTOR
        fill = rng.choice(["zeros", "0xFF", "random"])
        tail = {"zeros": bytes(1 << 20), "0xFF": b"\xff" * (1 << 20)}.get(fill) or rng.randbytes(
            1 << 20)
        return data[:keep] + tail, f"{keep} bytes, then 1 MiB of {fill}"
    if how == "last sector lost":
        keep = (n - 1) * SECTOR
        return data[:keep] + rng.randbytes(SECTOR), f"random from {keep}"
    if how == "long zeros":
        run = min(rng.randint(48, 112) * SECTOR, len(data) - at)
        body[at:at + run] = bytes(run)
        return bytes(body), f"{run} bytes at {at}"
    if how in ("swapped", "repeated"):
        # Sectors of the file itself out of place: all its bytes are there.
        run = rng.randint(1, 8) * SECTOR
        if n * SECTOR < 2 * run + SECTOR:
            return None
        first = rng.randrange(0, n - 2 * run // SECTOR + 1) * SECTOR
        second = rng.randrange(first // SECTOR + run // SECTOR, n - run // SECTOR + 1) * SECTOR
        padded = body + bytes(n * SECTOR - len(body))
        a, b = padded[first:first + run], padded[second:second + run]
        if how == "swapped":
            padded[first:first + run], padded[second:second + run] = b, a
        else:
            padded[second:second + run] = a
        return bytes(padded[:len(data)]), f"{run} bytes at {second} {how} with those at {first}"
    raise ValueError(how)


DAMAGE = ["cut", "zeros", "random", "same type", "other type", "spliced", "split",
          "header only", "last sector lost"]
# Laid after the copies above, each from its own generator, so an image made
# before they were added keeps its first copies where they were.
LATER_DAMAGE = ["long zeros", "swapped", "repeated"]


def lay_copy(image, rows, noise, rng, files, index, how):
    kind, data = files[index]
    damaged = damage(kind, data, how, files, rng)
    if damaged is None or damaged[0] == data:
        return
    copy, where = damaged
    start = image.tell() // SECTOR + rng.choice([0, 1, 3, 8])
    image.write(noise.randbytes(start * SECTOR - image.tell()))
    image.write(copy)
    # Random bytes after the copy, up to a sector boundary and then some.
    image.write(noise.randbytes(SECTOR - len(copy) % SECTOR + SECTOR * rng.randint(64, 512)))
    rows.append((kind, start, len(copy), f"{how}: {where}", index))


def lay_damaged(path, files, rng, seed):
    rows = []
    noise = random.Random(rng.randrange(1 << 30))
    damaged = [i for i, (_, data) in enumerate(files) if sectors(len(data)) > 8]
    with open(path, "wb") as image:
        image.write(noise.randbytes(1 << 20))
        for index in damaged:
            for how in DAMAGE:
                lay_copy(image, rows, noise, rng, files, index, how)
        later = random.Random(seed + 2)
        for index in damaged:
            for how in LATER_DAMAGE:
                lay_copy(image, rows, later, later, files, index, how)
    return rows


def write_manifest(path, rows, files):
    with open(path + ".manifest", "w") as f:
        for kind, start, length, how, index in rows:
            digest = hashlib.sha256(files[index][1]).hexdigest()
            f.write(f"{kind}\t{start}\t{length}\t{how}\t{digest}\t{index}\n")


def main():
    args = sys.argv[1:]
    maker_class = Maker
    if "--sources" in args:
        at = args.index("--sources")
        if args[at + 1] != "other":
            raise SystemExit("--sources takes 'other'")
        maker_class = OtherSources
        del args[at:at + 2]
    work = args[0]
    seed = int(args[1]) if len(args) > 1 else 9301
    os.makedirs(work, exist_ok=True)
    listing = os.path.join(work, "files.list")
    if os.path.exists(listing):  # made before: lay the same files again
        with open(listing) as f:
            first_round, *rows = f.read().splitlines()
        first_round = int(first_round)
        files = [(kind, open(path, "rb").read()) for kind, path in
                 (row.split("\t") for row in rows)]
    else:
        maker = maker_class(work, seed)
        files = maker.make()
        first_round = maker.first_round
        with open(listing, "w") as f:
            f.write(f"{first_round}\n" + "".join(f"{k}\t{p}\n" for k, p in maker.files))
    rng = random.Random(seed + 1)
    intact = os.path.join(work, "intact.img")
    write_manifest(intact, lay_intact(intact, files, rng), files)
    damaged = os.path.join(work, "damaged.img")
    write_manifest(damaged, lay_damaged(damaged, files[:first_round], rng, seed), files)
    kinds = sorted({k for k, _ in files})
    print(f"{len(files)} files of {len(kinds)} kinds: {', '.join(kinds)}")


if __name__ == "__main__":
    main()
