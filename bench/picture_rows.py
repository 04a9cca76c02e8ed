#!/usr/bin/python3
"""Picture rows, measured from outside: how well mendora-check repairs damaged
JPEG and BMP pictures, row by row.

    /usr/bin/python3 bench/picture_rows.py [--check build/bin/mendora-check]
        [--work DIR] [--kinds jpeg,bmp] [--damages zero4k,bitflip] [--seed N]
        [--jobs N] [--tolerance T] [--json-out FILE] [--keep] [--verbose]

1. Clean pictures are written at run time into DIR/clean by cjpeg, ImageMagick,
   PIL and FFmpeg (whichever are installed), from one photo-like picture made
   with numpy and a fixed seed (smooth value noise, gradients, sharp-edged
   shapes, moderate grain): 1024x768, and one JPEG at 1600x1200.
2. Each clean file is damaged at 2 seeded positions per damage, drawn in the
   middle half (25 % to 75 %) of its coded data: for JPEG from the end of the
   first SOS segment to EOI, for BMP from the pixel data offset to the end.
3. `mendora-check --json` checks each damaged file; one it calls damaged is
   repaired with `--repair --picture-mode 1` (Fill) into DIR/out/<name>/.
4. Clean file and copy are decoded by PIL to RGB. A row matches when the copy
   has it and its mean absolute difference (all channels) is at most
   --tolerance (default 6 of 255); a strict count uses 2. The rows that
   survived the damage come from the clean file's layout:
     BMP: exact; the rows whose bytes (by the row stride, or by the
       end-of-line codes of an RLE8 picture as ImageMagick writes palette
       BMP3) lie wholly outside the damaged stretch (for repeat8k only the
       row holding the position is hit, for bitflip the row holding the
       flipped byte).
     JPEG: a linear estimate, rows spread evenly over the entropy-coded data,
       less one MCU row (at least 16 px) of margin on either side; for a
       progressive JPEG the same over its first scan, and every row survives
       damage in a later scan.
   A copy is GOOD when it exists, has the clean picture's width and height,
   and at least 90 % of the surviving rows match.
5. A table per fixture and damage (good/total), totals per kind and overall,
   and the time taken; --json-out writes every record.
"""

import argparse
import concurrent.futures
import glob
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import threading
import time

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from photo import photo  # noqa: E402  the pictures the tests damage too

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_CHECK = os.path.join(HERE, "..", "build", "bin", "mendora-check")
SIZE = (1024, 768)
LARGE = (1600, 1200)
STRICT = 2.0                 # the strict tolerance, on 0-255
GOOD_SHARE = 0.9             # share of surviving rows a good copy must match
TIMEOUT = 600
ICC_PLACES = ["/usr/share/color/icc/**/*.ic[cm]"]   # "**" also matches the folder itself

DAMAGES = ["zero4k", "overwritten", "delete8k", "repeat8k", "bitflip"]
KINDS = ["jpeg", "bmp"]
POSITIONS = 2


# -- running programs

def run(cmd, timeout=TIMEOUT):
    """Runs cmd (a list); returns (exit code, stdout, stderr) and never raises."""
    try:
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return -1, "", "timed out after %d s" % timeout
    except OSError as e:
        return -1, "", str(e)


def must(cmd):
    rc, out, err = run(cmd)
    if rc != 0:
        raise RuntimeError("%s failed: %s" % (os.path.basename(cmd[0]), first_line(err or out)))


def first_line(text):
    for line in text.splitlines():
        if line.strip():
            return line.strip()[:200]
    return ""


# -- the clean picture's content

# -- clean fixtures

class Writer:
    def __init__(self, name, kind, needs, make, size=SIZE):
        self.name, self.kind, self.needs, self.make, self.size = name, kind, needs, make, size

    @property
    def ext(self):
        return "jpg" if self.kind == "jpeg" else "bmp"


def cjpeg(*args, grey=False):
    def make(src, out, tools):
        must([tools["cjpeg"], *args, "-outfile", out, src["pgm" if grey else "ppm"]])
    return make


def convert(*args, source="ppm", prefix=""):
    def make(src, out, tools):
        must([tools["convert"], src[source], *args, prefix + out])
    return make


def convert_icc(src, out, tools):
    if not tools.get("icc"):
        raise RuntimeError("no ICC profile on this machine")
    must([tools["convert"], src["ppm"], "-profile", tools["icc"], out])


def pil_jpeg(mode="RGB", **options):
    def make(src, out, tools):
        Image.open(src["ppm"]).convert(mode).save(out, "JPEG", **options)
    return make


def pil_exif_icc(src, out, tools):
    exif = Image.Exif()
    exif[0x010F] = "Mendora bench"          # Make
    exif[0x0110] = "picture_rows"           # Model
    exif[0x0132] = "2024:06:01 12:00:00"    # DateTime
    options = {"quality": 85, "exif": exif.tobytes()}
    if tools.get("icc"):
        with open(tools["icc"], "rb") as f:
            options["icc_profile"] = f.read()
    Image.open(src["ppm"]).save(out, "JPEG", **options)


def pil_bmp(mode):
    def make(src, out, tools):
        img = Image.open(src["ppm"])
        if mode == "P":
            img = img.quantize(256)
        img.save(out, "BMP")
    return make


def ffmpeg_bmp(src, out, tools):
    must([tools["ffmpeg"], "-y", "-v", "error", "-i", src["ppm"], "-c:v", "bmp",
          "-pix_fmt", "bgr24", "-frames:v", "1", "-update", "1", out])


WRITERS = [
    Writer("cjpeg-420-q75", "jpeg", ["cjpeg"], cjpeg("-quality", "75")),
    Writer("cjpeg-420-q75-1600", "jpeg", ["cjpeg"], cjpeg("-quality", "75"), LARGE),
    Writer("cjpeg-422-q85", "jpeg", ["cjpeg"], cjpeg("-sample", "2x1", "-quality", "85")),
    Writer("cjpeg-444-q92", "jpeg", ["cjpeg"], cjpeg("-sample", "1x1", "-quality", "92")),
    Writer("cjpeg-grey-q70", "jpeg", ["cjpeg"], cjpeg("-grayscale", "-quality", "70", grey=True)),
    Writer("cjpeg-optimize-q80", "jpeg", ["cjpeg"], cjpeg("-optimize", "-quality", "80")),
    Writer("cjpeg-progressive-q85", "jpeg", ["cjpeg"], cjpeg("-progressive", "-quality", "85")),
    Writer("cjpeg-restart1-q75", "jpeg", ["cjpeg"], cjpeg("-restart", "1", "-quality", "75")),
    Writer("im-420-q60", "jpeg", ["convert"], convert("-sampling-factor", "4:2:0", "-quality", "60")),
    Writer("im-422", "jpeg", ["convert"], convert("-sampling-factor", "4:2:2")),
    Writer("im-cmyk-q85", "jpeg", ["convert"], convert("-colorspace", "CMYK", "-quality", "85")),
    Writer("im-progressive", "jpeg", ["convert"], convert("-interlace", "JPEG")),
    Writer("im-icc", "jpeg", ["convert", "icc"], convert_icc),
    Writer("pil-q85-exif", "jpeg", [], pil_exif_icc),
    Writer("pil-444-q90", "jpeg", [], pil_jpeg(quality=90, subsampling=0)),
    Writer("pil-optimize-q88", "jpeg", [], pil_jpeg(quality=88, optimize=True)),
    Writer("pil-progressive-q78", "jpeg", [], pil_jpeg(quality=78, progressive=True)),
    Writer("pil-grey-q80", "jpeg", [], pil_jpeg("L", quality=80)),
    Writer("im-bmp24", "bmp", ["convert"], convert(prefix="BMP3:")),
    Writer("im-bmp32-alpha", "bmp", ["convert"],
           convert("-define", "bmp:format=bmp4", source="png_alpha", prefix="BMP:")),
    Writer("im-bmp8-palette", "bmp", ["convert"],
           convert("-colors", "256", "-type", "Palette", prefix="BMP3:")),
    Writer("pil-bmp24", "bmp", [], pil_bmp("RGB")),
    Writer("pil-bmp8", "bmp", [], pil_bmp("P")),
    Writer("ffmpeg-bgr24", "bmp", ["ffmpeg"], ffmpeg_bmp),
]


def find_tools():
    tools = {name: shutil.which(name) for name in ("cjpeg", "convert", "ffmpeg")}
    icc = [p for pattern in ICC_PLACES for p in sorted(glob.glob(pattern, recursive=True))]
    tools["icc"] = icc[0] if icc else None
    return tools


def sources(folder, size):
    """The picture as PPM, PGM and an RGBA PNG (alpha a soft ramp) for the writers."""
    rgb = photo(*size)
    tag = "%dx%d" % size
    paths = {"ppm": os.path.join(folder, "photo-%s.ppm" % tag),
             "pgm": os.path.join(folder, "photo-%s.pgm" % tag),
             "png_alpha": os.path.join(folder, "photo-%s-alpha.png" % tag)}
    img = Image.fromarray(rgb, "RGB")
    img.save(paths["ppm"])
    img.convert("L").save(paths["pgm"])
    alpha = np.linspace(160, 255, size[0]).astype(np.uint8)[None, :].repeat(size[1], 0)
    rgba = img.copy()
    rgba.putalpha(Image.fromarray(alpha, "L"))
    rgba.save(paths["png_alpha"])
    return paths


# -- file layouts

def jpeg_layout(data):
    """The JPEG's size, MCU height, scans' entropy-coded ranges, EOI and restart use."""
    info = {"scans": [], "eoi": len(data), "dri": 0, "rst": 0, "width": 0, "height": 0, "mcu_h": 8}
    pos = 2
    while pos + 4 <= len(data):
        if data[pos] != 0xFF:
            raise ValueError("no marker at %d" % pos)
        marker = data[pos + 1]
        if marker == 0xFF:                       # fill byte
            pos += 1
            continue
        if marker == 0xD9:
            info["eoi"] = pos
            break
        if 0xD0 <= marker <= 0xD7 or marker in (0x01, 0xD8):
            pos += 2
            continue
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        body = data[pos + 4:pos + 2 + length]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            info["height"], info["width"] = struct.unpack(">HH", body[1:5])
            vmax = max(body[6 + 3 * i + 1] & 0x0F for i in range(body[5]))
            info["mcu_h"] = 8 * vmax if body[5] > 1 else 8
        elif marker == 0xDD:
            info["dri"] = struct.unpack(">H", body[:2])[0]
        if marker == 0xDA:
            start = end = pos + 2 + length
            while True:                          # to the next marker that is no RST
                end = data.find(b"\xff", end)
                if end < 0 or end + 1 >= len(data):
                    end = len(data)
                    break
                nxt = data[end + 1]
                if nxt == 0x00 or nxt == 0xFF:
                    end += 1
                elif 0xD0 <= nxt <= 0xD7:
                    info["rst"] += 1
                    end += 2
                else:
                    break
            info["scans"].append((start, end))
            pos = end
            continue
        pos += 2 + length
    if not info["scans"]:
        raise ValueError("no SOS")
    return info


def bmp_layout(data):
    offset, = struct.unpack("<I", data[10:14])
    header, = struct.unpack("<I", data[14:18])
    compression = 0
    if header == 12:
        width, height, _, bits = struct.unpack("<HHHH", data[18:26])
    else:
        width, height, _, bits, compression = struct.unpack("<iiHHI", data[18:34])
    stride = (width * bits + 31) // 32 * 4
    return {"offset": offset, "width": width, "height": abs(height), "bits": bits,
            "stride": stride, "top_down": height < 0, "compression": compression}


def rle_row_starts(data, offset, height, rle8):
    """Where each row of an RLE8 or RLE4 stream begins (file order), and the stream's end."""
    starts, pos = [offset], offset
    while pos + 1 < len(data) and len(starts) <= height:
        count, value = data[pos], data[pos + 1]
        pos += 2
        if count:                                # a run
            continue
        if value == 0:                           # end of line
            starts.append(pos)
        elif value == 1:                         # end of picture
            break
        elif value == 2:                         # skip dx, dy: dy rows end here
            dy = data[pos + 1] if pos + 1 < len(data) else 0
            pos += 2
            starts.extend([pos] * dy)
        else:                                    # literal bytes, padded to 2
            n = value if rle8 else (value + 1) // 2
            pos += n + (n & 1)
    return starts[:height] + [pos] * (height + 1 - len(starts[:height]))


def bmp_row_spans(data):
    """Each file row's bytes [start, end), in file order."""
    lay = bmp_layout(data)
    if lay["compression"] in (1, 2):
        starts = rle_row_starts(data, lay["offset"], lay["height"], lay["compression"] == 1)
        return [(starts[r], starts[r + 1]) for r in range(lay["height"])]
    off, stride = lay["offset"], lay["stride"]
    return [(off + r * stride, off + (r + 1) * stride) for r in range(lay["height"])]


def coded_range(kind, data):
    if kind == "jpeg":
        lay = jpeg_layout(data)
        return lay["scans"][0][0], lay["eoi"]
    return bmp_layout(data)["offset"], len(data)


# -- damages

def damage(data, name, lo, hi, rng):
    """The damaged bytes and the damaged stretch [a, b) of the clean file."""
    a = rng.randint(lo + (hi - lo) // 4, lo + 3 * (hi - lo) // 4)
    out = bytearray(data)
    if name == "zero4k":
        out[a:a + 4096] = bytes(len(out[a:a + 4096]))
        return bytes(out), (a, min(a + 4096, len(data)))
    if name == "overwritten":
        n = len(out[a:a + 2048])
        out[a:a + n] = bytes(rng.getrandbits(8) for _ in range(n))
        return bytes(out), (a, a + n)
    if name == "delete8k":
        del out[a:a + 8192]
        return bytes(out), (a, min(a + 8192, len(data)))
    if name == "repeat8k":
        a = max(a, 8192)
        out[a:a] = data[a - 8192:a]
        return bytes(out), (a, a + 1)
    if name == "bitflip":
        out[a] ^= 1 << rng.randrange(8)
        return bytes(out), (a, a + 1)
    raise ValueError(name)


def survived_rows(kind, data, stretch):
    """A boolean per picture row: did it survive the damage (per the clean file's layout)?"""
    a, b = stretch
    if kind == "bmp":
        lay = bmp_layout(data)
        height = lay["height"]
        alive = np.ones(height, bool)
        for r, (start, end) in enumerate(bmp_row_spans(data)):
            if start < b and a < max(end, start + 1):
                alive[r if lay["top_down"] else height - 1 - r] = False
        return alive
    lay = jpeg_layout(data)
    height = lay["height"]
    alive = np.ones(height, bool)
    start, end = lay["scans"][0][0], lay["eoi"]
    if len(lay["scans"]) > 1:                    # progressive: only the first scan counts
        start, end = lay["scans"][0]
        if a >= end:
            return alive
    span = max(1, end - start)
    margin = max(16, lay["mcu_h"])
    top = int((a - start) / span * height) - margin
    bottom = int(np.ceil((min(b, end) - start) / span * height)) + margin
    alive[max(0, top):max(0, min(height, bottom))] = False
    return alive


# -- judging

def rgb(path):
    with Image.open(path) as img:
        return np.asarray(img.convert("RGB"), dtype=np.int16)


def judge(clean, copy_path, alive, tolerance):
    """Matched rows (tolerance and strict) among the surviving ones, and the reason it is not good."""
    res = {"survived": int(alive.sum()), "matched": 0, "matched_strict": 0,
           "good": False, "good_strict": False, "reason": ""}
    if not copy_path or not os.path.exists(copy_path):
        res["reason"] = "no copy"
        return res
    try:
        copy = rgb(copy_path)
    except Exception as e:                       # PIL raises many kinds
        res["reason"] = "copy does not decode: %s" % first_line(str(e))
        return res
    h = min(copy.shape[0], clean.shape[0])
    w = min(copy.shape[1], clean.shape[1])
    diff = np.full(clean.shape[0], np.inf)
    diff[:h] = np.abs(copy[:h, :w] - clean[:h, :w]).mean(axis=(1, 2))
    if copy.shape[1] != clean.shape[1]:
        diff[:] = np.inf                         # rows of another width do not match
    res["matched"] = int((alive & (diff <= tolerance)).sum())
    res["matched_strict"] = int((alive & (diff <= STRICT)).sum())
    res["size"] = "%dx%d" % (copy.shape[1], copy.shape[0])
    if copy.shape[:2] != clean.shape[:2]:
        res["reason"] = "size %s, clean %dx%d" % (res["size"], clean.shape[1], clean.shape[0])
        return res
    need = GOOD_SHARE * res["survived"]
    res["good"] = res["matched"] >= need
    res["good_strict"] = res["matched_strict"] >= need
    if not res["good"]:
        res["reason"] = "%d of %d surviving rows match" % (res["matched"], res["survived"])
    return res


# -- the run

class Bench:
    def __init__(self, args):
        self.args = args
        self.check = os.path.abspath(args.check)
        self.work = os.path.abspath(args.work)
        self.lock = threading.Lock()
        self.done = 0
        self.total = 0

    def say(self, text):
        with self.lock:
            print(text, file=sys.stderr, flush=True)

    def mendora(self, path, out=None):
        cmd = [self.check, "--jobs", "1", "--json"]
        if out:
            cmd += ["--repair", "--picture-mode", self.args.picture_mode, "--out", out]
        rc, text, err = run(cmd + ["--", path])
        try:
            return json.loads(text)[0]
        except (ValueError, IndexError, KeyError):
            return {"verdict": "error", "details": first_line(err) or "exit %d" % rc}

    def make_fixtures(self, tools):
        folder = os.path.join(self.work, "clean")
        os.makedirs(folder, exist_ok=True)
        srcs = {}
        fixtures = []
        for w in WRITERS:
            if w.kind not in self.args.kinds:
                continue
            missing = [n for n in w.needs if not tools.get(n)]
            if missing:
                print("left out %s: %s not found" % (w.name, ", ".join(missing)))
                continue
            if w.size not in srcs:
                srcs[w.size] = sources(folder, w.size)
            path = os.path.join(folder, "%s.%s" % (w.name, w.ext))
            try:
                w.make(srcs[w.size], path, tools)
                with open(path, "rb") as f:
                    data = f.read()
                clean = rgb(path)
                lo, hi = coded_range(w.kind, data)
            except Exception as e:
                print("left out %s: %s" % (w.name, e))
                continue
            fx = {"name": w.name, "kind": w.kind, "ext": w.ext, "path": path, "data": data,
                  "pixels": clean, "coded": (lo, hi)}
            if w.kind == "jpeg":
                lay = jpeg_layout(data)
                fx["scans"], fx["restart"] = len(lay["scans"]), lay["dri"] > 0 or lay["rst"] > 0
                if fx["restart"] != ("restart" in w.name):
                    print("note: %s %s restart markers" % (w.name, "has" if fx["restart"] else "has no"))
            row = self.mendora(path)
            fx["clean_verdict"] = row.get("verdict")
            if row.get("verdict") != "intact":
                print("note: clean %s is called %s: %s" % (w.name, row.get("verdict"), row.get("details")))
            fixtures.append(fx)
        return fixtures

    def damaged_files(self, fixtures):
        folder = os.path.join(self.work, "damaged")
        os.makedirs(folder, exist_ok=True)
        jobs = []
        for fx in fixtures:
            lo, hi = fx["coded"]
            for name in self.args.damages:
                for n in range(1, POSITIONS + 1):
                    rng = random.Random("%d/%s/%s/%d" % (self.args.seed, fx["name"], name, n))
                    data, stretch = damage(fx["data"], name, lo, hi, rng)
                    file = "%s.%s.%d.%s" % (fx["name"], name, n, fx["ext"])
                    path = os.path.join(folder, file)
                    with open(path, "wb") as f:
                        f.write(data)
                    jobs.append({"fixture": fx, "damage": name, "n": n, "file": file,
                                 "path": path, "stretch": stretch})
        return jobs

    def measure(self, job):
        fx = job["fixture"]
        started = time.monotonic()
        rec = {"fixture": fx["name"], "kind": fx["kind"], "damage": job["damage"], "n": job["n"],
               "file": job["file"], "stretch": list(job["stretch"]), "good": False, "good_strict": False}
        row = self.mendora(job["path"])
        rec["verdict"], rec["check_details"] = row.get("verdict"), row.get("details")
        if rec["verdict"] != "damaged":
            rec["reason"] = "missed" if rec["verdict"] == "intact" else "verdict %s" % rec["verdict"]
        else:
            out = os.path.join(self.work, "out", job["file"])
            os.makedirs(out, exist_ok=True)
            rep = self.mendora(job["path"], out)
            copy = rep.get("copy")
            if not copy:                         # the folder holds it, if anything
                found = [os.path.join(out, f) for f in os.listdir(out)]
                copy = found[0] if len(found) == 1 else None
            rec.update({"action": rep.get("action"), "details": rep.get("details"), "copy": copy})
            alive = survived_rows(fx["kind"], fx["data"], job["stretch"])
            rec.update(judge(fx["pixels"], copy, alive, self.args.tolerance))
        rec["seconds"] = round(time.monotonic() - started, 2)
        with self.lock:
            self.done += 1
            n = self.done
        if self.args.verbose:
            state = "good" if rec["good"] else "not good: " + rec.get("reason", "")
            self.say("[%d/%d] %s: %s" % (n, self.total, rec["file"], state))
        elif n % 25 == 0 or n == self.total:
            self.say("%d/%d measured" % (n, self.total))
        return rec


def table(records, fixtures, damages):
    """The table: a line per fixture, per kind and overall; good/total per damage."""
    def cell(recs):
        return "%d/%d" % (sum(r["good"] for r in recs), len(recs)) if recs else "-"

    width = max([len(f["name"]) for f in fixtures] + [12])
    head = "%-*s" % (width, "fixture") + "".join("%12s" % d for d in damages)
    head += "%10s%8s%8s" % ("good", "strict", "missed")
    lines = [head, "-" * len(head)]

    def line(label, recs):
        text = "%-*s" % (width, label)
        text += "".join("%12s" % cell([r for r in recs if r["damage"] == d]) for d in damages)
        text += "%10s%8d%8d" % (cell(recs), sum(r["good_strict"] for r in recs),
                                sum(r["verdict"] == "intact" for r in recs))
        return text

    for kind in KINDS:
        kind_recs = [r for r in records if r["kind"] == kind]
        if not kind_recs:
            continue
        for fx in fixtures:
            if fx["kind"] == kind:
                lines.append(line(fx["name"], [r for r in records if r["fixture"] == fx["name"]]))
        lines.append(line("total " + kind, kind_recs))
        lines.append("")
    lines.append(line("total", records))
    good = sum(r["good"] for r in records)
    called = sum(r["verdict"] == "damaged" for r in records)
    lines.append("good: %d of %d damaged files (%.1f %%); %d of the %d called damaged (%.1f %%)" % (
        good, len(records), 100.0 * good / max(1, len(records)),
        good, called, 100.0 * good / max(1, called)))
    return "\n".join(lines)


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--check", default=DEFAULT_CHECK, help="mendora-check to measure")
    p.add_argument("--work", default="/tmp/picrows", help="scratch folder (clean, damaged, out)")
    p.add_argument("--kinds", default=",".join(KINDS), help="jpeg,bmp")
    p.add_argument("--damages", default=",".join(DAMAGES), help=",".join(DAMAGES))
    p.add_argument("--seed", type=int, default=1, help="seed of the damages' positions")
    p.add_argument("--jobs", type=int, default=2, help="files measured at once")
    p.add_argument("--tolerance", type=float, default=6.0,
                   help="largest mean absolute difference (0-255) of a matching row")
    p.add_argument("--picture-mode", default="1", help="mendora-check's --picture-mode (1 is Fill)")
    p.add_argument("--json-out", help="write every record to this file")
    p.add_argument("--keep", action="store_true", help="keep the scratch folder's files")
    p.add_argument("--verbose", action="store_true", help="a line per damaged file")
    args = p.parse_args()
    args.kinds = [k for k in args.kinds.split(",") if k]
    args.damages = [d for d in args.damages.split(",") if d]
    for k in args.kinds:
        if k not in KINDS:
            p.error("unknown kind %s" % k)
    for d in args.damages:
        if d not in DAMAGES:
            p.error("unknown damage %s" % d)
    if not os.access(args.check, os.X_OK):
        p.error("no mendora-check at %s" % args.check)
    return args


def main():
    args = parse_args()
    started = time.monotonic()
    bench = Bench(args)
    for sub in ("clean", "damaged", "out"):      # a fresh start, each run
        shutil.rmtree(os.path.join(bench.work, sub), ignore_errors=True)
    tools = find_tools()
    if not tools["icc"]:
        print("note: no ICC profile under /usr/share/color/icc: im-icc left out, "
              "pil-q85-exif written without one")
    fixtures = bench.make_fixtures(tools)
    jobs = bench.damaged_files(fixtures)
    bench.total = len(jobs)
    made = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        records = list(pool.map(bench.measure, jobs))
    print()
    print(table(records, fixtures, args.damages))
    print("time: %.0f s (fixtures and damages %.0f s, checking, repairing and judging %.0f s, "
          "%d jobs)" % (time.monotonic() - started, made - started, time.monotonic() - made, args.jobs))
    if args.json_out:
        with open(args.json_out, "w") as f:
            json.dump({"check": bench.check, "seed": args.seed, "tolerance": args.tolerance,
                       "strict_tolerance": STRICT, "picture_mode": args.picture_mode,
                       "fixtures": [{k: v for k, v in fx.items() if k not in ("data", "pixels")}
                                    for fx in fixtures],
                       "records": records}, f, indent=1)
    if not args.keep:
        for sub in ("clean", "damaged", "out"):
            shutil.rmtree(os.path.join(bench.work, sub), ignore_errors=True)


if __name__ == "__main__":
    main()
