#!/usr/bin/env python3
"""Repair quality, measured from outside: how many damaged media files come out
as good repaired copies, per media kind, for mendora-check and for open peer
tools.

    python3 bench/repair_quality.py --check build/bin/mendora-check \\
        [--work DIR] [--kinds avi,mp3] [--today] [--damages cut30,bitflip] [--peers] \\
        [--jobs N] [--keep] [--verbose]

Without --kinds the older kinds are measured (AVI to BMP). Today's kinds,
mp4, mov, m4a, mkv, webm, ogg, opus, flac, aac, png, gif, webp, tiff, heic and
avif, are picked by name in --kinds, all of them by --today (or --kinds
today; --kinds all for every kind). The table then has a "total today" line.

1. Clean files are written at run time by several writers per kind (FFmpeg,
   MEncoder, mjpegtools, vcdimager, LAME, TwoLAME, SoX, libjpeg's cjpeg,
   ImageMagick, GraphicsMagick, netpbm: whichever are installed), with
   settings away from FFmpeg's defaults. A clean file that mendora-check does
   not call intact, or that FFmpeg cannot decode cleanly, is left out.
   Today's kinds come from FFmpeg, GStreamer (gst-launch-1.0 with mp4mux,
   qtmux, matroskamux, webmmux, oggmux; x264enc, vp8enc, avenc_aac,
   avenc_alac, vorbisenc, opusenc, flacenc), mkvmerge, flac, oggenc, opusenc,
   SoX, cwebp, img2webp, heif-enc, avifenc, ImageMagick, GraphicsMagick,
   netpbm, gifsicle and tiffcp: MP4 with its index first, last and in
   fragments; MOV with H.264 or MPEG-4 video and PCM; M4A with AAC and ALAC;
   Matroska with H.264 + AAC; WebM with VP8 + Vorbis and VP9 + Opus; Ogg
   Vorbis and FLAC in Ogg (.oga); Opus; FLAC; AAC in ADTS; PNG (8 and 16
   bits, palette, grey, interlaced); GIF (stills and animations); WebP
   (lossy, lossless, animated); TIFF (LZW, deflate, strips and tiles); HEIC
   and AVIF. Video runs 4 s at 320x240 or so, music 12 s; pictures are
   1024x768 with noise (animations 480x360), so that a 4 or 8 KiB stretch
   lies inside their coded data. Header damage zeroes 64 bytes of FLAC, ADTS,
   PNG and GIF files, 512 of the others.
2. Each clean file is damaged in ten seeded, repeatable ways (see DAMAGES).
3. mendora-check checks each damaged copy; only those it calls damaged count
   for the repair score (those it calls intact are "missed"). Then
   `mendora-check --repair --json` (Auto unless told) writes a copy into a
   scratch folder, and each peer (with --peers) makes its own.
4. A copy is GOOD when it exists, `ffmpeg -v error -xerror -i COPY -f null -`
   prints nothing and exits 0, mendora-check calls it intact, and it keeps at
   least 90 % of what survived the damage:
   - video and music: the clean file's packets (ffprobe, with their byte
     positions) say which units lie outside the damaged stretch; a unit runs
     from its position to the next unit of its stream, and any unit that the
     stretch touches counts as lost (so a cut loses the unit it tears, and
     deleted or repeated bytes lose the units at both ends). The surviving
     share of each stream's packets, times what the clean file decodes to
     (video frames; audio seconds, summed from the decoded frames' samples),
     is what survived. The copy is decoded the same way and must reach 90 %
     of it in every stream (its first video and first audio stream).
   - pictures: the copy must be as wide as the clean picture and, for Fill
     (Auto), as high; for Crop at least 90 % of the rows before the damage.
     A peer's copy may be either. How many rows differ strongly from the
     clean picture is counted as information only. (Header damage counts
     every row as surviving.) The rows before the damage are read from the
     clean file's layout, not from a decoder (ImageMagick decodes no damaged
     PNG, GIF, cut WebP or HEIF at all):
       PNG: exact; the IDAT data before the damage are inflated as far as
         they go and give whole rows; an interlaced picture's leading rows
         are those that every Adam7 pass covering them has delivered (so a
         stretch before the last pass leaves few).
       TIFF: exact; the rows of the leading strips (rows of tiles) that the
         stretch does not touch, plus the whole rows that the touched strip's
         (tile's) bytes before it decode to (uncompressed, LZW, deflate).
       GIF, WebP, HEIC, AVIF: a linear estimate, rows spread evenly over the
         coded bytes, less a margin (GIF 1 row, WebP 16, HEIC 64, AVIF 128):
         over the first image's LZW data; over lossy VP8's modes and its
         tokens, each running through the rows (the lower of the two counts);
         over VP8L's data; over the mdat box of HEIC and AVIF.
     An animation (GIF, WebP) must also keep 90 % of its frames that the
     damage does not touch, each frame's extent running as a packet's does
     (GIF frames from ffprobe's packets, WebP frames from the ANMF chunks).
   - In today's kinds, packets that share a position (those of an Ogg page)
     all run to the next position: a torn page loses every packet on it.
   - Decoding without a word: FFmpeg 5.1 reads no HEIF, so a HEIC or AVIF
     copy must instead convert to PNG by libheif's heif-convert; nor does it
     decode animated WebP, which ImageMagick must then read whole without a
     word (convert -regard-warnings COPY null:).
   The damaged original must be byte-identical, with the same modification
   time, after mendora-check's repair; any change is reported loudly.
5. Peers (--peers), each where it applies: `ffmpeg -c copy` (a remux into
   the same container), and for today's music and video kinds FFmpeg
   re-encoding with the clean file's codecs ("ffmpeg-reencode", decoding with
   -err_detect ignore_err); `flac -d -F` and then flac again for FLAC;
   ImageMagick's convert for pictures; untrunc for MP4, MOV and M4A (given
   the clean file as its whole reference) where it is installed. A peer that
   is not installed is left out of the table, and a note says so.
"""

import argparse
import concurrent.futures
import hashlib
import json
import operator
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from dataclasses import dataclass, field

KEEP_SHARE = 0.90        # a good copy keeps this share of what survived
ROW_DIFF = 48            # mean absolute grey difference that makes a row "differ strongly"
TIMEOUT = 600            # seconds for any one process

OLDER = ["avi", "mpg", "vob", "vcd", "wmv", "wma", "rm", "mp3", "mp2", "wav", "jpeg", "bmp"]
TODAY = ["mp4", "mov", "m4a", "mkv", "webm", "ogg", "opus", "flac", "aac",
         "png", "gif", "webp", "tiff", "heic", "avif"]
KINDS = OLDER + TODAY
PICTURES = {"jpeg", "bmp", "png", "gif", "webp", "tiff", "heic", "avif"}
# FFmpeg 5.1 reads no HEIF: libheif's heif-convert decodes these instead.
HEIF = {"heic", "avif"}
# Kinds whose header is only a few dozen bytes: zeroing 512 would take sound
# or pixels with it, so their header damage zeroes the first 64 bytes.
SMALL_HEADER = {"mp3", "mp2", "wav", "bmp", "flac", "aac", "png", "gif"}
# The open peer tools and the kinds each is run on.
TODAY_AV = [k for k in TODAY if k not in PICTURES]
PEER_KINDS = {
    "ffmpeg": [k for k in KINDS if k not in PICTURES],
    "ffmpeg-reencode": TODAY_AV,
    "mencoder": ["avi"], "mp3val": ["mp3"], "vbrfix": ["mp3"],
    "jpegtran": ["jpeg"], "convert": ["jpeg", "bmp"] + [k for k in TODAY if k in PICTURES], "sox": ["wav"],
    "flac": ["flac"], "untrunc": ["mp4", "mov", "m4a"],
}
PEERS = list(PEER_KINDS)
# The program each peer runs, where its name is not the program's.
PEER_TOOL = {"ffmpeg-reencode": "ffmpeg"}
# The encoder FFmpeg re-encodes each codec with.
ENCODERS = {"h264": "libx264", "aac": "aac", "vp8": "libvpx", "vp9": "libvpx-vp9", "vorbis": "libvorbis",
            "opus": "libopus", "flac": "flac", "alac": "alac", "mpeg4": "mpeg4",
            "pcm_s16le": "pcm_s16le", "pcm_s16be": "pcm_s16be", "pcm_s24le": "pcm_s24le"}


# ---------------------------------------------------------------------------
# Running processes

@dataclass
class Result:
    rc: int
    out: str
    err: str


def run(cmd, cwd=None, timeout=TIMEOUT, stdin=None):
    """Runs cmd (a list), returning its exit code and text; never raises."""
    try:
        p = subprocess.run(cmd, cwd=cwd, stdin=stdin or subprocess.DEVNULL,
                           capture_output=True, timeout=timeout)
        return Result(p.returncode, p.stdout.decode("utf-8", "replace"),
                      p.stderr.decode("utf-8", "replace"))
    except subprocess.TimeoutExpired:
        return Result(-1, "", "timed out after %d s" % timeout)
    except OSError as e:
        return Result(-1, "", str(e))


def must(cmd, cwd=None):
    """Runs a step of a clean file's writer; a failure stops that writer."""
    r = run(cmd, cwd=cwd)
    if r.rc != 0:
        raise RuntimeError("%s failed: %s" % (os.path.basename(cmd[0]), first_line(r.err or r.out)))
    return r


def first_line(text):
    for line in text.splitlines():
        if line.strip():
            return line.strip()[:200]
    return ""


def find_tools():
    """The programs used here, by name; None for those not installed."""
    tools = {name: shutil.which(name) for name in [
        "ffmpeg", "ffprobe", "sox", "lame", "twolame", "cjpeg", "jpegtran", "gm",
        "mencoder", "mpeg2enc", "mplex", "vcdimager", "mp3val", "vbrfix",
        "pnmtojpeg", "ppmtobmp", "gst-launch-1.0", "mkvmerge", "flac", "oggenc", "opusenc",
        "cwebp", "img2webp", "heif-enc", "heif-convert", "avifenc", "gifsicle", "tiffcp",
        "pnmtopng", "identify", "untrunc"]}
    # Debian's ImageMagick, not whatever else answers to "convert" first on PATH.
    tools["convert"] = "/usr/bin/convert" if os.access("/usr/bin/convert", os.X_OK) \
        else shutil.which("convert")
    return tools


# ---------------------------------------------------------------------------
# Clean media: one writer makes one file

def lavfi_video(source, size, rate):
    return ["-f", "lavfi", "-i", "%s=size=%s:rate=%s" % (source, size, rate)]


def lavfi_audio(rate, channels):
    """A tone per channel (different pitches), so channel swaps would show."""
    tones = "|".join("0.4*sin(2*PI*%d*t)" % (330 + 110 * c) for c in range(channels))
    return ["-f", "lavfi", "-i", "aevalsrc=exprs=%s:s=%d" % (tones, rate)]


@dataclass
class Writer:
    kind: str
    name: str
    ext: str
    needs: list
    make: object          # make(tools, out_path, tmp_dir)


WRITERS = []


def writer(kind, name, ext, needs):
    def register(fn):
        WRITERS.append(Writer(kind, name, ext, needs, fn))
        return fn
    return register


def ffmpeg_writer(kind, name, ext, inputs, args, seconds):
    """A writer that is one FFmpeg command: inputs, then output options."""
    def make(t, out, tmp):
        must([t["ffmpeg"], "-v", "error", "-y"] + inputs + ["-t", str(seconds)] + args + [out])
    WRITERS.append(Writer(kind, name, ext, ["ffmpeg"], make))


# AVI: MPEG-4, Microsoft MPEG-4 and Motion JPEG with MP3, PCM and AC-3.
ffmpeg_writer("avi", "ffmpeg-mpeg4-mp3cbr", "avi",
              lavfi_video("testsrc", "320x240", 25) + lavfi_audio(44100, 2),
              ["-c:v", "mpeg4", "-vtag", "XVID", "-b:v", "400k", "-g", "12", "-bf", "2",
               "-c:a", "libmp3lame", "-b:a", "128k"], 4)
ffmpeg_writer("avi", "ffmpeg-msmpeg4v2-pcm", "avi",
              lavfi_video("mandelbrot", "352x288", 15) + lavfi_audio(22050, 1),
              ["-c:v", "msmpeg4v2", "-q:v", "5", "-g", "45", "-c:a", "pcm_s16le"], 3)
ffmpeg_writer("avi", "ffmpeg-mjpeg-ac3", "avi",
              lavfi_video("testsrc2", "320x240", "25/2") + lavfi_audio(48000, 2),
              ["-c:v", "mjpeg", "-q:v", "6", "-c:a", "ac3", "-b:a", "192k"], 3)
ffmpeg_writer("avi", "ffmpeg-msmpeg4v3-mp3vbr", "avi",
              lavfi_video("testsrc", "400x300", 30) + lavfi_audio(32000, 1),
              ["-c:v", "msmpeg4", "-b:v", "600k", "-g", "250",
               "-c:a", "libmp3lame", "-q:a", "5"], 2.5)


def mencoder_writer(name, vopts, aopts):
    @writer("avi", name, "avi", ["ffmpeg", "mencoder"])
    def make(t, out, tmp):
        # MEncoder reads a Motion JPEG + PCM source that FFmpeg writes.
        src = os.path.join(tmp, "source.avi")
        must([t["ffmpeg"], "-v", "error", "-y"] + lavfi_video("testsrc2", "352x240", 24)
             + lavfi_audio(44100, 2) + ["-t", "3", "-c:v", "mjpeg", "-q:v", "3",
                                        "-c:a", "pcm_s16le", src])
        must([t["mencoder"], "-really-quiet", src] + vopts + aopts + ["-o", out], cwd=tmp)


mencoder_writer("mencoder-mpeg4-mp3", ["-ovc", "lavc", "-lavcopts", "vcodec=mpeg4:vbitrate=300:keyint=40"],
                ["-oac", "mp3lame", "-lameopts", "cbr:br=96"])
mencoder_writer("mencoder-msmpeg4v2-pcm", ["-ovc", "lavc", "-lavcopts", "vcodec=msmpeg4v2:vqscale=4:keyint=24"],
                ["-oac", "pcm"])

# MPEG-1 and MPEG-2 program streams.
ffmpeg_writer("mpg", "ffmpeg-mpeg1-mp2", "mpg",
              lavfi_video("testsrc", "320x240", 25) + lavfi_audio(44100, 2),
              ["-c:v", "mpeg1video", "-b:v", "800k", "-g", "15", "-bf", "2",
               "-c:a", "mp2", "-b:a", "192k", "-f", "mpeg"], 3)
ffmpeg_writer("mpg", "ffmpeg-mpeg2-mp2", "mpg",
              lavfi_video("mandelbrot", "480x360", 25) + lavfi_audio(48000, 2),
              ["-c:v", "mpeg2video", "-b:v", "1500k", "-g", "6", "-c:a", "mp2", "-b:a", "128k",
               "-f", "vob"], 3)
ffmpeg_writer("mpg", "ffmpeg-ntsc-vcd", "mpg",
              lavfi_video("testsrc", "352x240", "30000/1001") + lavfi_audio(44100, 2),
              ["-target", "ntsc-vcd"], 3)
ffmpeg_writer("mpg", "ffmpeg-pal-svcd", "mpg",
              lavfi_video("testsrc2", "480x576", 25) + lavfi_audio(44100, 2),
              ["-target", "pal-svcd"], 2)


def mjpegtools_stream(t, tmp, fmt, size, rate, seconds, enc_args, audio_rate, audio_kbps):
    """mpeg2enc video and TwoLAME audio, multiplexed by mplex in format fmt."""
    y4m = os.path.join(tmp, "source.y4m")
    must([t["ffmpeg"], "-v", "error", "-y"] + lavfi_video("testsrc", size, rate)
         + ["-t", str(seconds), "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", y4m])
    video = os.path.join(tmp, "video.m2v")
    with open(y4m, "rb") as source:
        r = run([t["mpeg2enc"], "-v", "0", "-f", str(fmt)] + enc_args + ["-o", video], stdin=source)
    if r.rc != 0:
        raise RuntimeError("mpeg2enc failed: " + first_line(r.err))
    wav = os.path.join(tmp, "source.wav")
    must([t["sox"], "-n", "-r", str(audio_rate), "-c", "2", "-b", "16", wav,
          "synth", str(seconds), "sine", "300", "sine", "500"])
    audio = os.path.join(tmp, "audio.mp2")
    must([t["twolame"], "--quiet", "-b", str(audio_kbps), wav, audio])
    muxed = os.path.join(tmp, "muxed.mpg")
    must([t["mplex"], "-v", "0", "-f", str(fmt), "-o", muxed, video, audio])
    return muxed


@writer("mpg", "mjpegtools-mpeg1", "mpg", ["ffmpeg", "mpeg2enc", "mplex", "sox", "twolame"])
def _(t, out, tmp):
    shutil.move(mjpegtools_stream(t, tmp, 0, "320x240", 25, 3, ["-b", "900", "-g", "9", "-G", "18"],
                                  44100, 160), out)


@writer("mpg", "mjpegtools-mpeg2", "mpg", ["ffmpeg", "mpeg2enc", "mplex", "sox", "twolame"])
def _(t, out, tmp):
    shutil.move(mjpegtools_stream(t, tmp, 3, "352x288", 25, 3, ["-b", "1500", "-g", "6", "-G", "9"],
                                  48000, 192), out)


# DVD VOBs.
ffmpeg_writer("vob", "ffmpeg-ntsc-dvd", "vob",
              lavfi_video("testsrc", "720x480", "30000/1001") + lavfi_audio(48000, 2),
              ["-target", "ntsc-dvd"], 2)
ffmpeg_writer("vob", "ffmpeg-pal-dvd-cif-mp2", "vob",
              lavfi_video("mandelbrot", "352x288", 25) + lavfi_audio(48000, 2),
              ["-target", "pal-dvd", "-s", "352x288", "-b:v", "1500k", "-g", "12",
               "-c:a", "mp2", "-b:a", "224k"], 3)
ffmpeg_writer("vob", "ffmpeg-pal-dvd-wide-ac3mono", "vob",
              lavfi_video("testsrc2", "720x576", 25) + lavfi_audio(48000, 1),
              ["-target", "pal-dvd", "-vf", "setdar=16/9", "-ac", "1", "-b:a", "96k"], 2)


@writer("vob", "mjpegtools-dvd", "vob", ["ffmpeg", "mpeg2enc", "mplex", "sox", "twolame"])
def _(t, out, tmp):
    shutil.move(mjpegtools_stream(t, tmp, 8, "720x576", 25, 2, ["-a", "2"], 48000, 192), out)


# Video CD .dat files: RIFF CDXA around the raw 2352-byte sectors that
# vcdimager writes for a VCD-compliant program stream.
def cdxa_from_vcd(t, mpg, out, tmp):
    cue, image = os.path.join(tmp, "vcd.cue"), os.path.join(tmp, "vcd.bin")
    must([t["vcdimager"], "-t", "vcd2", "-c", cue, "-b", image, mpg], cwd=tmp)
    with open(mpg, "rb") as f:
        stream = f.read()
    with open(image, "rb") as f:
        disc = f.read()
    packs = [stream[i:i + 2324] for i in range(0, len(stream), 2324)]
    # Each 2324-byte pack is a Mode 2 Form 2 sector's payload (after 24 bytes
    # of sync, header and subheader); the track's sectors follow each other.
    first = next((s for s in range(len(disc) // 2352)
                  if disc[s * 2352 + 24:s * 2352 + 2348] == packs[0]), None)
    if first is None:
        raise RuntimeError("vcdimager's image does not hold the stream's packs")
    sectors = disc[first * 2352:(first + len(packs)) * 2352]
    # The CD-ROM XA system-use field, as a drive presents it, padded to 16 bytes.
    fmt = struct.pack(">HHH2sB7s", 0, 0, 0x1555, b"XA", 1, bytes(7))
    body = (b"CDXA" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
            + b"data" + struct.pack("<I", len(sectors)) + sectors)
    with open(out, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def vcd_writer(name, target, size, rate):
    @writer("vcd", name, "dat", ["ffmpeg", "vcdimager"])
    def make(t, out, tmp):
        mpg = os.path.join(tmp, "vcd.mpg")
        must([t["ffmpeg"], "-v", "error", "-y"] + lavfi_video("testsrc", size, rate)
             + lavfi_audio(44100, 2) + ["-t", "3", "-target", target, mpg])
        cdxa_from_vcd(t, mpg, out, tmp)


vcd_writer("ffmpeg-ntsc-vcdimager", "ntsc-vcd", "352x240", "30000/1001")
vcd_writer("ffmpeg-pal-vcdimager", "pal-vcd", "352x288", 25)


@writer("vcd", "mjpegtools-vcdimager", "dat", ["ffmpeg", "mpeg2enc", "mplex", "sox", "twolame", "vcdimager"])
def _(t, out, tmp):
    mpg = mjpegtools_stream(t, tmp, 1, "352x288", 25, 3, [], 44100, 224)
    cdxa_from_vcd(t, mpg, out, tmp)


# Windows Media (ASF) video and audio.
ffmpeg_writer("wmv", "ffmpeg-wmv1-wmav1", "wmv",
              lavfi_video("testsrc", "320x240", 15) + lavfi_audio(22050, 2),
              ["-c:v", "wmv1", "-b:v", "300k", "-c:a", "wmav1", "-b:a", "64k"], 3)
ffmpeg_writer("wmv", "ffmpeg-wmv2-wmav2", "wmv",
              lavfi_video("mandelbrot", "400x300", 25) + lavfi_audio(44100, 2),
              ["-c:v", "wmv2", "-b:v", "800k", "-g", "50", "-c:a", "wmav2", "-b:a", "128k"], 3)
ffmpeg_writer("wmv", "ffmpeg-msmpeg4-wmav2mono", "asf",
              lavfi_video("testsrc2", "320x240", 20) + lavfi_audio(22050, 1),
              ["-c:v", "msmpeg4", "-b:v", "400k", "-g", "250", "-c:a", "wmav2", "-b:a", "48k"], 3)
ffmpeg_writer("wmv", "ffmpeg-wmv2-smallpackets", "wmv",
              lavfi_video("testsrc", "352x288", 12) + lavfi_audio(32000, 2),
              ["-c:v", "wmv2", "-q:v", "6", "-c:a", "wmav1", "-b:a", "48k",
               "-packet_size", "2048"], 4)

ffmpeg_writer("wma", "ffmpeg-wmav2-128k-tags", "wma", lavfi_audio(44100, 2),
              ["-c:a", "wmav2", "-b:a", "128k", "-metadata", "title=Bench tone",
               "-metadata", "artist=Mendora bench"], 5)
ffmpeg_writer("wma", "ffmpeg-wmav1-mono", "wma", lavfi_audio(22050, 1),
              ["-c:a", "wmav1", "-b:a", "32k"], 6)
ffmpeg_writer("wma", "ffmpeg-wmav2-smallpackets", "wma", lavfi_audio(32000, 2),
              ["-c:a", "wmav2", "-b:a", "64k", "-packet_size", "1024"], 4)

# RealMedia: FFmpeg's RealVideo 1 and 2 with AC-3.
ffmpeg_writer("rm", "ffmpeg-rv10-ac3", "rm",
              lavfi_video("testsrc", "320x240", 15) + lavfi_audio(44100, 2),
              ["-c:v", "rv10", "-b:v", "300k", "-c:a", "ac3", "-b:a", "128k"], 3)
ffmpeg_writer("rm", "ffmpeg-rv20-ac3mono", "rm",
              lavfi_video("mandelbrot", "352x288", 25) + lavfi_audio(48000, 1),
              ["-c:v", "rv20", "-b:v", "500k", "-g", "25", "-c:a", "ac3", "-b:a", "96k"], 3)
ffmpeg_writer("rm", "ffmpeg-rv10-videoonly", "rm",
              lavfi_video("testsrc2", "176x144", 10),
              ["-c:v", "rv10", "-g", "10", "-q:v", "4"], 4)


# MP3: LAME in CBR, VBR and ABR, with and without tags and Xing headers.
def sox_tone(t, path, rate, channels, seconds, bits=16):
    """A sweep on the first channel and a steady tone on the second."""
    tones = ["sine", "220-880", "sine", "660"][:2 * channels]
    must([t["sox"], "-n", "-r", str(rate), "-c", str(channels), "-b", str(bits), path,
          "synth", str(seconds)] + tones)


def lame_writer(name, rate, channels, seconds, args):
    @writer("mp3", name, "mp3", ["sox", "lame"])
    def make(t, out, tmp):
        wav = os.path.join(tmp, "source.wav")
        sox_tone(t, wav, rate, channels, seconds)
        must([t["lame"], "--quiet"] + args + [wav, out])


lame_writer("lame-cbr128", 44100, 2, 5, ["-b", "128", "--cbr"])
lame_writer("lame-vbr2-id3v2", 44100, 2, 6,
            ["-V", "2", "--add-id3v2", "--tt", "Bench tone", "--ta", "Mendora bench"])
lame_writer("lame-abr96-noxing", 22050, 1, 5, ["--abr", "96", "-t"])
lame_writer("lame-lsf64-crc-id3v2only", 16000, 1, 7,
            ["-b", "64", "-m", "m", "-p", "--id3v2-only", "--tt", "Bench tone"])
ffmpeg_writer("mp3", "ffmpeg-cbr192-bare", "mp3", lavfi_audio(48000, 2),
              ["-c:a", "libmp3lame", "-b:a", "192k", "-id3v2_version", "0", "-write_xing", "0"], 4)
ffmpeg_writer("mp3", "ffmpeg-vbr6-id3v23", "mp3", lavfi_audio(44100, 2),
              ["-c:a", "libmp3lame", "-q:a", "6", "-id3v2_version", "3",
               "-metadata", "title=Bench tone"], 8)


# MP2: TwoLAME (with CRC in one) and FFmpeg.
def twolame_writer(name, rate, channels, seconds, args):
    @writer("mp2", name, "mp2", ["sox", "twolame"])
    def make(t, out, tmp):
        wav = os.path.join(tmp, "source.wav")
        sox_tone(t, wav, rate, channels, seconds)
        must([t["twolame"], "--quiet"] + args + [wav, out])


twolame_writer("twolame-192", 48000, 2, 5, ["-b", "192"])
twolame_writer("twolame-lsf64-crc", 22050, 1, 6, ["-b", "64", "-m", "m", "--protect"])
ffmpeg_writer("mp2", "ffmpeg-256k", "mp2", lavfi_audio(44100, 2), ["-c:a", "mp2", "-b:a", "256k"], 4)
ffmpeg_writer("mp2", "ffmpeg-96k-mono32k", "mp2", lavfi_audio(32000, 1),
              ["-c:a", "mp2", "-b:a", "96k"], 5)


# WAV: SoX at 8, 16, 24 and 32 (float) bits, FFmpeg PCM and MS ADPCM.
def sox_wav_writer(name, rate, channels, seconds, fmt_args):
    @writer("wav", name, "wav", ["sox"])
    def make(t, out, tmp):
        tone = os.path.join(tmp, "tone.wav")
        sox_tone(t, tone, rate, channels, seconds)
        must([t["sox"], tone] + fmt_args + [out])


sox_wav_writer("sox-u8-mono11k", 11025, 1, 4, ["-b", "8"])
sox_wav_writer("sox-s16-stereo44k", 44100, 2, 3, ["-b", "16"])
sox_wav_writer("sox-s24-stereo48k", 48000, 2, 3, ["-b", "24"])
sox_wav_writer("sox-f32-mono16k", 16000, 1, 5, ["-e", "floating-point", "-b", "32"])
ffmpeg_writer("wav", "ffmpeg-s16-mono22k-info", "wav", lavfi_audio(22050, 1),
              ["-c:a", "pcm_s16le", "-metadata", "title=Bench tone"], 5)
ffmpeg_writer("wav", "ffmpeg-u8-stereo8k", "wav", lavfi_audio(8000, 2), ["-c:a", "pcm_u8"], 8)
ffmpeg_writer("wav", "ffmpeg-adpcm-ms", "wav", lavfi_audio(22050, 1), ["-c:a", "adpcm_ms"], 6)


# JPEG: libjpeg's cjpeg, ImageMagick, GraphicsMagick, netpbm and FFmpeg,
# baseline and progressive, with restart markers, optimised tables, grey.
def still(t, path, source, size, fmt="ppm"):
    """One frame of an FFmpeg test source as PPM (or another image format)."""
    must([t["ffmpeg"], "-v", "error", "-y", "-f", "lavfi", "-i", "%s=size=%s:rate=1" % (source, size),
          "-frames:v", "1", "-update", "1", "-c:v", fmt, "-f", "image2", path])


def picture_writer(kind, name, ext, needs, source, size, command):
    """A writer that renders a still as PPM, then converts it with command."""
    @writer(kind, name, ext, ["ffmpeg"] + needs)
    def make(t, out, tmp):
        ppm = os.path.join(tmp, "source.ppm")
        still(t, ppm, source, size)
        must([t[needs[0]]] + [a.format(src=ppm, out=out) for a in command])


picture_writer("jpeg", "cjpeg-baseline-q75", "jpg", ["cjpeg"], "testsrc", "640x480",
               ["-quality", "75", "-outfile", "{out}", "{src}"])
picture_writer("jpeg", "cjpeg-progressive-q85", "jpg", ["cjpeg"], "mandelbrot", "800x600",
               ["-progressive", "-quality", "85", "-outfile", "{out}", "{src}"])
picture_writer("jpeg", "cjpeg-restart1-q80", "jpg", ["cjpeg"], "testsrc2", "512x384",
               ["-restart", "1", "-quality", "80", "-outfile", "{out}", "{src}"])
picture_writer("jpeg", "cjpeg-optimize-444-q92", "jpg", ["cjpeg"], "testsrc", "400x300",
               ["-optimize", "-sample", "1x1", "-quality", "92", "-outfile", "{out}", "{src}"])
picture_writer("jpeg", "cjpeg-grayscale-q70", "jpg", ["cjpeg"], "mandelbrot", "640x480",
               ["-grayscale", "-quality", "70", "-outfile", "{out}", "{src}"])
picture_writer("jpeg", "imagemagick-422-q60", "jpg", ["convert"], "testsrc2", "720x540",
               ["{src}", "-quality", "60", "-sampling-factor", "2x1", "{out}"])
picture_writer("jpeg", "imagemagick-progressive-q80", "jpg", ["convert"], "testsrc", "320x240",
               ["{src}", "-interlace", "Plane", "-quality", "80", "{out}"])
picture_writer("jpeg", "graphicsmagick-q50", "jpg", ["gm"], "mandelbrot", "600x450",
               ["convert", "{src}", "-quality", "50", "{out}"])


@writer("jpeg", "netpbm-restart-q65", "jpg", ["ffmpeg", "pnmtojpeg"])
def _(t, out, tmp):
    ppm = os.path.join(tmp, "source.ppm")
    still(t, ppm, "testsrc2", "480x360")
    with open(ppm, "rb") as source:
        r = subprocess.run([t["pnmtojpeg"], "--quality=65", "--restart=8"], stdin=source,
                           capture_output=True, timeout=TIMEOUT)
    if r.returncode != 0:
        raise RuntimeError("pnmtojpeg failed: " + first_line(r.stderr.decode("utf-8", "replace")))
    with open(out, "wb") as f:
        f.write(r.stdout)


@writer("jpeg", "ffmpeg-mjpeg-q3", "jpg", ["ffmpeg"])
def _(t, out, tmp):
    must([t["ffmpeg"], "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=480x360:rate=1",
          "-frames:v", "1", "-update", "1", "-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj422p",
          "-f", "image2", out])


# BMP: 24-bit, 8-bit palette, 32-bit and 16-bit, from several writers.
picture_writer("bmp", "imagemagick-bmp3-24bit", "bmp", ["convert"], "testsrc", "640x480",
               ["{src}", "BMP3:{out}"])
picture_writer("bmp", "imagemagick-bmp3-palette8", "bmp", ["convert"], "mandelbrot", "320x240",
               ["{src}", "-type", "Palette", "-colors", "256", "-compress", "None", "BMP3:{out}"])
# ImageMagick's own choice for a palette picture: RLE8-compressed rows.
picture_writer("bmp", "imagemagick-bmp3-palette8-rle", "bmp", ["convert"], "testsrc", "320x240",
               ["{src}", "-type", "Palette", "-colors", "64", "BMP3:{out}"])
picture_writer("bmp", "imagemagick-bmp4-32bit", "bmp", ["convert"], "testsrc2", "400x300",
               ["{src}", "-alpha", "on", "-define", "bmp:format=bmp4", "{out}"])
picture_writer("bmp", "graphicsmagick-24bit", "bmp", ["gm"], "testsrc", "500x375",
               ["convert", "{src}", "{out}"])


@writer("bmp", "netpbm-ppmtobmp-24bit", "bmp", ["ffmpeg", "ppmtobmp"])
def _(t, out, tmp):
    ppm = os.path.join(tmp, "source.ppm")
    still(t, ppm, "testsrc2", "352x288")
    with open(ppm, "rb") as source:
        r = subprocess.run([t["ppmtobmp"], "-windows", "-bpp", "24"], stdin=source,
                           capture_output=True, timeout=TIMEOUT)
    if r.returncode != 0:
        raise RuntimeError("ppmtobmp failed: " + first_line(r.stderr.decode("utf-8", "replace")))
    with open(out, "wb") as f:
        f.write(r.stdout)


def ffmpeg_bmp_writer(name, source, size, pix_fmt):
    @writer("bmp", name, "bmp", ["ffmpeg"])
    def make(t, out, tmp):
        must([t["ffmpeg"], "-v", "error", "-y", "-f", "lavfi", "-i", "%s=size=%s:rate=1" % (source, size),
              "-frames:v", "1", "-update", "1", "-c:v", "bmp", "-pix_fmt", pix_fmt, "-f", "image2", out])


ffmpeg_bmp_writer("ffmpeg-bgr24", "testsrc", "400x300", "bgr24")
ffmpeg_bmp_writer("ffmpeg-pal8", "mandelbrot", "800x600", "pal8")
ffmpeg_bmp_writer("ffmpeg-rgb565", "testsrc2", "320x240", "rgb565le")


# ---------------------------------------------------------------------------
# Today's kinds: ISO media (MP4, MOV, M4A), Matroska and WebM, Ogg (Vorbis,
# FLAC, Opus), FLAC, ADTS AAC, PNG, GIF, WebP, TIFF, HEIC and AVIF.

VIDEO_SECONDS = 4
AUDIO_SECONDS = 12


def gst(t, *pieces):
    """A GStreamer pipeline, run to its end (-e sends EOS so muxers finish)."""
    must([t["gst-launch-1.0"], "-q", "-e"] + " ".join(pieces).split())


def gst_sink(out):
    return 'filesink location="%s"' % out if " " in out else "filesink location=%s" % out


def gst_video(pattern, width, height, rate, seconds, encoder):
    return ("videotestsrc num-buffers=%d pattern=%s ! video/x-raw,width=%d,height=%d,framerate=%d/1"
            " ! videoconvert ! %s" % (int(seconds * rate), pattern, width, height, rate, encoder))


def gst_audio(rate, channels, seconds, encoder, freq=440):
    return ("audiotestsrc num-buffers=%d samplesperbuffer=1024 freq=%d volume=0.4"
            " ! audio/x-raw,rate=%d,channels=%d ! audioconvert ! %s"
            % (int(seconds * rate / 1024) + 1, freq, rate, channels, encoder))


# MP4: FFmpeg with the index first, last and in fragments; GStreamer's mp4mux
# plain and fragmented.
H264 = ["-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p"]
ffmpeg_writer("mp4", "ffmpeg-h264-aac-faststart", "mp4",
              lavfi_video("testsrc", "320x240", 25) + lavfi_audio(44100, 2),
              H264 + ["-g", "25", "-bf", "2", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart"],
              VIDEO_SECONDS)
ffmpeg_writer("mp4", "ffmpeg-h264-aac-moovlast", "mp4",
              lavfi_video("mandelbrot", "352x288", 24) + lavfi_audio(48000, 1),
              H264 + ["-crf", "26", "-g", "48", "-c:a", "aac", "-b:a", "96k"], VIDEO_SECONDS)
ffmpeg_writer("mp4", "ffmpeg-h264-aac-fragmented", "mp4",
              lavfi_video("testsrc2", "320x240", 25) + lavfi_audio(44100, 2),
              H264 + ["-g", "25", "-c:a", "aac", "-b:a", "112k",
                      "-movflags", "frag_keyframe+empty_moov+default_base_moof"], VIDEO_SECONDS)


def gst_av_writer(kind, name, ext, mux, video, audio):
    @writer(kind, name, ext, ["gst-launch-1.0"])
    def make(t, out, tmp):
        gst(t, mux + " name=m !", gst_sink(out), video, "! m.", audio, "! m.")


X264 = "x264enc key-int-max=25 bitrate=500 speed-preset=fast ! h264parse"
AAC = "avenc_aac bitrate=128000 ! aacparse"
gst_av_writer("mp4", "gstreamer-x264-aac", "mp4", "mp4mux",
              gst_video("ball", 320, 240, 25, VIDEO_SECONDS, X264), gst_audio(44100, 2, VIDEO_SECONDS, AAC))
gst_av_writer("mp4", "gstreamer-x264-aac-fragmented", "mp4", "mp4mux fragment-duration=1000",
              gst_video("smpte", 320, 240, 25, VIDEO_SECONDS, X264), gst_audio(48000, 2, VIDEO_SECONDS, AAC))

# MOV: H.264 with PCM, MPEG-4 video with PCM, GStreamer's qtmux.
ffmpeg_writer("mov", "ffmpeg-h264-pcm", "mov",
              lavfi_video("testsrc", "320x240", 25) + lavfi_audio(48000, 2),
              H264 + ["-g", "25", "-c:a", "pcm_s16le"], VIDEO_SECONDS)
ffmpeg_writer("mov", "ffmpeg-mpeg4-pcmbe", "mov",
              lavfi_video("testsrc2", "352x288", 25) + lavfi_audio(44100, 1),
              ["-c:v", "mpeg4", "-q:v", "5", "-g", "25", "-c:a", "pcm_s16be"], VIDEO_SECONDS)
gst_av_writer("mov", "gstreamer-qtmux-x264-pcm", "mov", "qtmux",
              gst_video("ball", 320, 240, 25, VIDEO_SECONDS, X264),
              gst_audio(44100, 2, VIDEO_SECONDS, "audio/x-raw,format=S16LE"))

# M4A: AAC and ALAC.
ffmpeg_writer("m4a", "ffmpeg-aac-128k", "m4a", lavfi_audio(44100, 2),
              ["-c:a", "aac", "-b:a", "128k", "-metadata", "title=Bench tone"], AUDIO_SECONDS)
ffmpeg_writer("m4a", "ffmpeg-alac", "m4a", lavfi_audio(44100, 2), ["-c:a", "alac"], AUDIO_SECONDS)


@writer("m4a", "gstreamer-aac", "m4a", ["gst-launch-1.0"])
def _(t, out, tmp):
    gst(t, "mp4mux name=m !", gst_sink(out), gst_audio(48000, 2, AUDIO_SECONDS, AAC), "! m.")


@writer("m4a", "gstreamer-alac", "m4a", ["gst-launch-1.0"])
def _(t, out, tmp):
    gst(t, "mp4mux name=m !", gst_sink(out), gst_audio(44100, 2, AUDIO_SECONDS, "avenc_alac"), "! m.")


# Matroska: FFmpeg, mkvmerge (from FFmpeg's MP4), GStreamer's matroskamux.
ffmpeg_writer("mkv", "ffmpeg-h264-aac", "mkv",
              lavfi_video("testsrc", "320x240", 25) + lavfi_audio(44100, 2),
              H264 + ["-g", "25", "-c:a", "aac", "-b:a", "128k"], VIDEO_SECONDS)


@writer("mkv", "mkvmerge-h264-aac", "mkv", ["ffmpeg", "mkvmerge"])
def _(t, out, tmp):
    src = os.path.join(tmp, "source.mp4")
    must([t["ffmpeg"], "-v", "error", "-y"] + lavfi_video("testsrc2", "352x288", 25)
         + lavfi_audio(48000, 2) + ["-t", str(VIDEO_SECONDS)] + H264
         + ["-g", "50", "-c:a", "aac", "-b:a", "96k", src])
    must([t["mkvmerge"], "-q", "-o", out, src])


gst_av_writer("mkv", "gstreamer-x264-aac", "mkv", "matroskamux",
              gst_video("ball", 320, 240, 25, VIDEO_SECONDS, X264), gst_audio(44100, 2, VIDEO_SECONDS, AAC))

# WebM: VP8 + Vorbis and VP9 + Opus by FFmpeg, VP8 + Vorbis by GStreamer,
# mkvmerge's WebM.
ffmpeg_writer("webm", "ffmpeg-vp8-vorbis", "webm",
              lavfi_video("testsrc", "320x240", 25) + lavfi_audio(44100, 2),
              ["-c:v", "libvpx", "-b:v", "400k", "-g", "25", "-deadline", "realtime", "-cpu-used", "8",
               "-c:a", "libvorbis", "-q:a", "3"], VIDEO_SECONDS)
ffmpeg_writer("webm", "ffmpeg-vp9-opus", "webm",
              lavfi_video("testsrc2", "320x240", 25) + lavfi_audio(48000, 2),
              ["-c:v", "libvpx-vp9", "-b:v", "300k", "-g", "50", "-deadline", "realtime", "-cpu-used", "8",
               "-c:a", "libopus", "-b:a", "64k"], VIDEO_SECONDS)
gst_av_writer("webm", "gstreamer-vp8-vorbis", "webm", "webmmux",
              gst_video("ball", 320, 240, 25, VIDEO_SECONDS, "vp8enc deadline=1 keyframe-max-dist=25"),
              gst_audio(44100, 2, VIDEO_SECONDS, "vorbisenc quality=0.3"))


@writer("webm", "mkvmerge-vp9-opus", "webm", ["ffmpeg", "mkvmerge"])
def _(t, out, tmp):
    src = os.path.join(tmp, "source.webm")
    must([t["ffmpeg"], "-v", "error", "-y"] + lavfi_video("mandelbrot", "320x240", 25)
         + lavfi_audio(48000, 1) + ["-t", str(VIDEO_SECONDS), "-c:v", "libvpx-vp9", "-b:v", "250k",
                                    "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus", "-b:a", "48k", src])
    must([t["mkvmerge"], "-q", "--webm", "-o", out, src])


# Ogg: Vorbis by oggenc, FFmpeg and GStreamer; FLAC in Ogg (.oga) by flac and FFmpeg.
def wav_then(kind, name, ext, tool, rate, channels, args):
    """A writer that makes a SoX tone, then runs tool with args on it."""
    @writer(kind, name, ext, ["sox", tool])
    def make(t, out, tmp):
        wav = os.path.join(tmp, "source.wav")
        sox_tone(t, wav, rate, channels, AUDIO_SECONDS)
        must([t[tool]] + [a.format(src=wav, out=out) for a in args])


wav_then("ogg", "oggenc-q3", "ogg", "oggenc", 44100, 2, ["-Q", "-q", "3", "-o", "{out}", "{src}"])
ffmpeg_writer("ogg", "ffmpeg-vorbis-q5", "ogg", lavfi_audio(48000, 2),
              ["-c:a", "libvorbis", "-q:a", "5"], AUDIO_SECONDS)


@writer("ogg", "gstreamer-vorbis", "ogg", ["gst-launch-1.0"])
def _(t, out, tmp):
    gst(t, gst_audio(44100, 2, AUDIO_SECONDS, "vorbisenc quality=0.4"), "! oggmux !", gst_sink(out))


wav_then("ogg", "flac-ogg", "oga", "flac", 44100, 2, ["-s", "--ogg", "-5", "-o", "{out}", "{src}"])
ffmpeg_writer("ogg", "ffmpeg-flac-ogg", "oga", lavfi_audio(48000, 2), ["-c:a", "flac", "-f", "ogg"], AUDIO_SECONDS)

# Opus: opusenc, FFmpeg, GStreamer.
wav_then("opus", "opusenc-96k", "opus", "opusenc", 48000, 2, ["--quiet", "--bitrate", "96", "{src}", "{out}"])
ffmpeg_writer("opus", "ffmpeg-libopus-64k", "opus", lavfi_audio(48000, 2),
              ["-c:a", "libopus", "-b:a", "64k"], AUDIO_SECONDS)


@writer("opus", "gstreamer-opus", "opus", ["gst-launch-1.0"])
def _(t, out, tmp):
    gst(t, gst_audio(48000, 2, AUDIO_SECONDS, "opusenc bitrate=80000"), "! oggmux !", gst_sink(out))


# FLAC: flac, FFmpeg, SoX, GStreamer.
wav_then("flac", "flac-8", "flac", "flac", 44100, 2, ["-s", "-8", "-o", "{out}", "{src}"])
wav_then("flac", "sox-24bit", "flac", "sox", 48000, 2, ["{src}", "-b", "24", "{out}"])
ffmpeg_writer("flac", "ffmpeg-mono-22k", "flac", lavfi_audio(22050, 1),
              ["-c:a", "flac", "-compression_level", "3"], AUDIO_SECONDS)


@writer("flac", "gstreamer-flacenc", "flac", ["gst-launch-1.0"])
def _(t, out, tmp):
    gst(t, gst_audio(44100, 2, AUDIO_SECONDS, "flacenc quality=5"), "!", gst_sink(out))


# AAC in ADTS: FFmpeg (stereo, mono) and GStreamer.
ffmpeg_writer("aac", "ffmpeg-adts-128k", "aac", lavfi_audio(44100, 2),
              ["-c:a", "aac", "-b:a", "128k", "-f", "adts"], AUDIO_SECONDS)
ffmpeg_writer("aac", "ffmpeg-adts-mono22k", "aac", lavfi_audio(22050, 1),
              ["-c:a", "aac", "-b:a", "48k", "-f", "adts"], AUDIO_SECONDS)


@writer("aac", "gstreamer-adts", "aac", ["gst-launch-1.0"])
def _(t, out, tmp):
    gst(t, gst_audio(48000, 2, AUDIO_SECONDS, AAC), "! audio/mpeg,stream-format=adts !", gst_sink(out))


# Pictures of today's kinds: 1024x768 with noise (so that 4 and 8 KiB
# stretches lie inside the coded data), or animations of 480x360.
PICTURE_SIZE = "1024x768"


def noisy(t, path, source, size=PICTURE_SIZE, frames=1):
    """FFmpeg's test source with noise, as PNG (a pattern %d for frames > 1)."""
    must([t["ffmpeg"], "-v", "error", "-y", "-f", "lavfi", "-i",
          "%s=size=%s:rate=5,noise=alls=24:allf=t+u" % (source, size), "-frames:v", str(frames)]
         + (["-update", "1"] if frames == 1 else []) + ["-c:v", "png", "-f", "image2", path])
    if frames == 1:
        return path
    return [path % (i + 1) for i in range(frames)]


def noisy_writer(kind, name, ext, needs, source, command, size=PICTURE_SIZE):
    """Renders a noisy still as source.png, then runs command on it."""
    @writer(kind, name, ext, ["ffmpeg"] + needs)
    def make(t, out, tmp):
        src = noisy(t, os.path.join(tmp, "source.png"), source, size)
        must([t[needs[0]]] + [a.format(src=src, out=out, tmp=tmp) for a in command])


def animation_writer(kind, name, ext, needs, source, frames, command):
    """Renders noisy frames frame1.png ..., then runs command with {frames}."""
    @writer(kind, name, ext, ["ffmpeg"] + needs)
    def make(t, out, tmp):
        paths = noisy(t, os.path.join(tmp, "frame%d.png"), source, "480x360", frames)
        args = []
        for a in command:
            args += paths if a == "{frames}" else [a.format(out=out, tmp=tmp)]
        must([t[needs[0]]] + args)


def stdout_writer(kind, name, ext, needs, source, command):
    """A writer whose command prints the picture (netpbm)."""
    @writer(kind, name, ext, ["ffmpeg"] + needs)
    def make(t, out, tmp):
        ppm = os.path.join(tmp, "source.ppm")
        must([t["ffmpeg"], "-v", "error", "-y", "-f", "lavfi", "-i",
              "%s=size=%s:rate=1,noise=alls=24:allf=u" % (source, PICTURE_SIZE), "-frames:v", "1",
              "-update", "1", "-c:v", "ppm", "-f", "image2", ppm])
        with open(ppm, "rb") as src:
            r = subprocess.run([t[needs[0]]] + command, stdin=src, capture_output=True, timeout=TIMEOUT)
        if r.returncode != 0:
            raise RuntimeError("%s failed: %s" % (needs[0], first_line(r.stderr.decode("utf-8", "replace"))))
        with open(out, "wb") as f:
            f.write(r.stdout)


# PNG: FFmpeg (8 and 16 bits), ImageMagick (interlaced, palette), netpbm (interlaced), GraphicsMagick grey.
@writer("png", "ffmpeg-rgb24", "png", ["ffmpeg"])
def _(t, out, tmp):
    noisy(t, out, "testsrc2")


@writer("png", "ffmpeg-rgb48", "png", ["ffmpeg"])
def _(t, out, tmp):
    must([t["ffmpeg"], "-v", "error", "-y", "-f", "lavfi", "-i",
          "mandelbrot=size=%s:rate=1,noise=alls=16:allf=u" % PICTURE_SIZE, "-frames:v", "1",
          "-update", "1", "-c:v", "png", "-pix_fmt", "rgb48be", "-f", "image2", out])


noisy_writer("png", "imagemagick-interlaced", "png", ["convert"], "testsrc",
             ["{src}", "-interlace", "PNG", "{out}"])
noisy_writer("png", "imagemagick-palette", "png", ["convert"], "testsrc2",
             ["{src}", "-colors", "200", "PNG8:{out}"])
stdout_writer("png", "netpbm-interlaced", "png", ["pnmtopng"], "mandelbrot", ["-interlace", "-compression", "9"])
noisy_writer("png", "graphicsmagick-grey", "png", ["gm"], "testsrc",
             ["convert", "{src}", "-colorspace", "gray", "{out}"])

# GIF: stills by ImageMagick and GraphicsMagick, animations by gifsicle,
# FFmpeg and ImageMagick.
noisy_writer("gif", "imagemagick-still", "gif", ["convert"], "testsrc2", ["{src}", "-colors", "128", "{out}"])
noisy_writer("gif", "graphicsmagick-still", "gif", ["gm"], "mandelbrot", ["convert", "{src}", "-colors", "64", "{out}"])


@writer("gif", "gifsicle-animated", "gif", ["ffmpeg", "convert", "gifsicle"])
def _(t, out, tmp):
    frames = noisy(t, os.path.join(tmp, "frame%d.png"), "testsrc", "480x360", 6)
    gifs = []
    for p in frames:
        g = p[:-4] + ".gif"
        must([t["convert"], p, "-colors", "96", g])
        gifs.append(g)
    must([t["gifsicle"], "--loopcount=forever", "--delay", "20"] + gifs + ["-o", out])


@writer("gif", "ffmpeg-animated", "gif", ["ffmpeg"])
def _(t, out, tmp):
    must([t["ffmpeg"], "-v", "error", "-y", "-f", "lavfi", "-i",
          "testsrc2=size=480x360:rate=5,noise=alls=24:allf=t+u", "-frames:v", "8", "-f", "gif", out])


animation_writer("gif", "imagemagick-animated", "gif", ["convert"], "mandelbrot", 6,
                 ["-delay", "20", "-loop", "0", "{frames}", "-colors", "128", "{out}"])

# WebP: cwebp lossy and lossless, ImageMagick, FFmpeg's libwebp; animations by img2webp.
noisy_writer("webp", "cwebp-lossy-q70", "webp", ["cwebp"], "testsrc2", ["-quiet", "-q", "70", "{src}", "-o", "{out}"])
noisy_writer("webp", "cwebp-lossless", "webp", ["cwebp"], "testsrc", ["-quiet", "-lossless", "{src}", "-o", "{out}"])
noisy_writer("webp", "imagemagick-lossy-q85", "webp", ["convert"], "mandelbrot", ["{src}", "-quality", "85", "{out}"])


@writer("webp", "ffmpeg-libwebp", "webp", ["ffmpeg"])
def _(t, out, tmp):
    must([t["ffmpeg"], "-v", "error", "-y", "-f", "lavfi", "-i",
          "testsrc=size=%s:rate=1,noise=alls=24:allf=u" % PICTURE_SIZE, "-frames:v", "1",
          "-c:v", "libwebp", "-quality", "90", "-f", "webp", out])


animation_writer("webp", "img2webp-animated-lossy", "webp", ["img2webp"], "testsrc2", 5,
                 ["-loop", "0", "-d", "200", "-lossy", "-q", "75", "{frames}", "-o", "{out}"])
animation_writer("webp", "img2webp-animated-mixed", "webp", ["img2webp"], "testsrc", 5,
                 ["-loop", "0", "-d", "200", "-mixed", "-q", "90", "{frames}", "-o", "{out}"])

# TIFF: ImageMagick LZW and deflate with predictor, tiffcp's tiles and
# strips (from an uncompressed TIFF), FFmpeg's deflate.
noisy_writer("tiff", "imagemagick-lzw", "tif", ["convert"], "testsrc2", ["{src}", "-compress", "LZW", "{out}"])
noisy_writer("tiff", "imagemagick-deflate-predictor", "tif", ["convert"], "mandelbrot",
             ["{src}", "-compress", "Zip", "-define", "tiff:predictor=2", "{out}"])


def tiffcp_writer(name, source, args):
    @writer("tiff", name, "tif", ["ffmpeg", "convert", "tiffcp"])
    def make(t, out, tmp):
        src = noisy(t, os.path.join(tmp, "source.png"), source)
        raw = os.path.join(tmp, "raw.tif")
        must([t["convert"], src, "-compress", "None", raw])
        must([t["tiffcp"]] + args + [raw, out])


tiffcp_writer("tiffcp-lzw-tiled", "testsrc", ["-c", "lzw", "-t", "-w", "128", "-l", "128"])
tiffcp_writer("tiffcp-deflate-strips16", "testsrc2", ["-c", "zip", "-r", "16"])


@writer("tiff", "ffmpeg-deflate", "tif", ["ffmpeg"])
def _(t, out, tmp):
    must([t["ffmpeg"], "-v", "error", "-y", "-f", "lavfi", "-i",
          "testsrc=size=%s:rate=1,noise=alls=24:allf=u" % PICTURE_SIZE, "-frames:v", "1", "-update", "1",
          "-c:v", "tiff", "-compression_algo", "deflate", "-f", "image2", out])


# HEIC and AVIF: libheif's heif-enc, libavif's avifenc, ImageMagick.
noisy_writer("heic", "heif-enc-q50", "heic", ["heif-enc"], "testsrc2", ["-q", "50", "{src}", "-o", "{out}"])
noisy_writer("heic", "heif-enc-q80", "heic", ["heif-enc"], "mandelbrot", ["-q", "80", "{src}", "-o", "{out}"])
noisy_writer("heic", "imagemagick-q60", "heic", ["convert"], "testsrc", ["{src}", "-quality", "60", "{out}"])
noisy_writer("avif", "heif-enc-avif-q80", "avif", ["heif-enc"], "testsrc2",
             ["-A", "-q", "80", "-p", "speed=8", "{src}", "-o", "{out}"])
noisy_writer("avif", "avifenc-speed8", "avif", ["avifenc"], "mandelbrot", ["-s", "8", "{src}", "{out}"])
noisy_writer("avif", "imagemagick-q85", "avif", ["convert"], "testsrc", ["{src}", "-quality", "85", "{out}"])


# ---------------------------------------------------------------------------
# Damage: each returns the damaged bytes and the stretch of the clean file
# [start, end) that it spoils.

def stretch_len(size, wanted):
    """A damaged stretch of `wanted` bytes, but no more than 10 % of a small file."""
    return max(1, min(wanted, size // 10))


def spot(size, share, rng):
    """A byte near `share` of the file, moved by up to half a percent (seeded),
    so that damage does not fall on the same boundary in every file (a cut
    exactly between two MPEG packs, for one, is no damage at all)."""
    return max(1, min(size - 1, int(size * share) + rng.randint(-size // 200, size // 200)))


def cut(share):
    def apply(data, kind, rng):
        at = spot(len(data), share, rng)
        return data[:at], (at, len(data))
    return apply


def zeroed(data, kind, rng):
    n, at = stretch_len(len(data), 4096), spot(len(data), 0.40, rng)
    return data[:at] + bytes(n) + data[at + n:], (at, at + n)


def overwritten(data, kind, rng):
    n, at = stretch_len(len(data), 4096), spot(len(data), 0.50, rng)
    return data[:at] + bytes(rng.getrandbits(8) for _ in range(n)) + data[at + n:], (at, at + n)


def deleted(data, kind, rng):
    n, at = stretch_len(len(data), 8192), spot(len(data), 0.45, rng)
    return data[:at] + data[at + n:], (at, at + n)


def repeated(data, kind, rng):
    # Repeated bytes lose nothing in themselves; the units at the stretch's
    # two ends are torn, so the stretch counts as spoiled (generously).
    n, at = stretch_len(len(data), 8192), spot(len(data), 0.55, rng)
    return data[:at + n] + data[at:at + n] + data[at + n:], (at, at + n)


def header_zeroed(data, kind, rng):
    n = min(64 if kind in SMALL_HEADER else 512, stretch_len(len(data), 512))
    return bytes(n) + data[n:], (0, n)


def bit_flipped(data, kind, rng):
    at = spot(len(data), 0.50, rng)
    out = bytearray(data)
    out[at] ^= 1 << rng.randrange(8)
    return bytes(out), (at, at + 1)


def last_third_zeroed(data, kind, rng):
    at = len(data) - len(data) // 3
    return data[:at] + bytes(len(data) - at), (at, len(data))


DAMAGES = {
    "cut30": cut(0.30), "cut60": cut(0.60), "cut90": cut(0.90),
    "zero4k": zeroed, "random4k": overwritten, "delete8k": deleted, "repeat8k": repeated,
    "header": header_zeroed, "bitflip": bit_flipped, "lastthird": last_third_zeroed,
}


# ---------------------------------------------------------------------------
# Measuring media with FFmpeg

def ffprobe_json(t, path, entries):
    r = run([t["ffprobe"], "-v", "error", "-show_entries", entries, "-of", "json", path])
    try:
        return json.loads(r.out or "{}")
    except ValueError:
        return {}


def main_streams(streams):
    """The first video and the first audio stream, by type."""
    chosen = {}
    for s in streams:
        kind = s.get("codec_type")
        if kind in ("video", "audio") and kind not in chosen:
            chosen[kind] = s
    return chosen


def decoded(t, path):
    """What a file decodes to: video frames and audio seconds of its first
    video and first audio stream (from every decoded frame's sample count)."""
    info = ffprobe_json(t, path, "stream=index,codec_type,sample_rate:frame=stream_index,nb_samples")
    chosen = main_streams(info.get("streams", []))
    amounts = {}
    for kind, s in chosen.items():
        frames = [f for f in info.get("frames", []) if f.get("stream_index") == s["index"]]
        if kind == "video":
            amounts["video"] = float(len(frames))
        else:
            rate = int(s.get("sample_rate") or 0) or 1
            amounts["audio"] = sum(int(f.get("nb_samples") or 0) for f in frames) / rate
    return amounts


def packet_extents(t, path, pages=False):
    """Per main stream, each packet's byte extent [pos, next pos of that stream).
    With pages (today's kinds), packets that share a position (an Ogg page's)
    all run to the next position: a torn page loses every packet on it."""
    info = ffprobe_json(t, path, "stream=index,codec_type:packet=stream_index,pos,size")
    chosen = main_streams(info.get("streams", []))
    extents = {}
    for kind, s in chosen.items():
        spans, last = [], None
        for p in info.get("packets", []):
            if p.get("stream_index") != s["index"]:
                continue
            try:
                pos = int(p.get("pos"))
            except (TypeError, ValueError):
                # Parsed frames split from one PES packet carry no position:
                # they lie where the packet before them began.
                pos = last
            size = int(p.get("size") or 0)
            if pos is not None:
                spans.append([pos, pos + size])
                last = pos
        for a, b in zip(spans, spans[1:]):
            a[1] = max(a[1], b[0])
        if pages:
            for a, b in reversed(list(zip(spans, spans[1:]))):
                if a[0] == b[0]:
                    a[1] = max(a[1], b[1])
        extents[kind] = spans
    return extents


def survived_share(spans, stretch, size):
    """The share of a stream's units that the damaged stretch does not touch."""
    a, b = stretch
    if not spans:
        # No positions known: the share of the file's bytes left.
        return max(0.0, 1.0 - (b - a) / max(size, 1))
    kept = sum(1 for s, e in spans if e <= a or s >= b)
    return kept / len(spans)


# Pictures

def picture_size(t, path):
    info = ffprobe_json(t, path, "stream=width,height")
    streams = info.get("streams") or [{}]
    return streams[0].get("width"), streams[0].get("height")


def rows_before(data, kind, height, at):
    """How many of the picture's rows lie wholly before byte `at` of the clean
    file: BMP rows from the header's layout, JPEG rows by a linear estimate over
    the entropy-coded data (less one MCU row, generously)."""
    if kind == "bmp":
        offset = struct.unpack_from("<I", data, 10)[0]
        width, bits = struct.unpack_from("<i", data, 18)[0], struct.unpack_from("<H", data, 28)[0]
        stride = ((width * bits + 31) // 32) * 4
        return max(0, min(height, (at - offset) // max(stride, 1)))
    sos = data.find(b"\xff\xda")
    eoi = data.rfind(b"\xff\xd9")
    if sos < 0 or eoi <= sos:
        return 0
    share = (at - sos) / (eoi - sos)
    return max(0, min(height, int(height * share) - 16))


# Rows that survive in today's picture kinds, from each format's layout in
# the clean file: the picture's rows whose coded data lie wholly before the
# damaged stretch [a, b) (and, for TIFF, in strips or tiles it does not touch).

def png_rows_before(data, height, a):
    """Exact: the IDAT data before byte a, inflated as far as they go, give
    whole filtered rows; an interlaced picture's leading rows are those whose
    pixels every Adam7 pass covering them has delivered."""
    pos, ihdr, comp = 8, None, []
    while pos + 8 <= len(data):
        n, typ = struct.unpack_from(">I4s", data, pos)
        body = pos + 8
        if typ == b"IHDR":
            ihdr = struct.unpack_from(">IIBBBBB", data, body)
        elif typ == b"IDAT":
            comp.append(data[body:max(body, min(body + n, a))])
            if body + n > a:
                break
        elif typ == b"IEND" or n > len(data):
            break
        pos = body + n + 4
    if not ihdr:
        return 0
    width, _, depth, colour, _, _, interlace = ihdr
    bits = depth * {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour, 4)
    inflated = len(zlib.decompressobj().decompress(b"".join(comp)))
    row_bytes = lambda w: 1 + (w * bits + 7) // 8 if w else 0
    if not interlace:
        return min(height, inflated // row_bytes(width))
    passes, offset = [], 0
    for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4),
                           (1, 0, 2, 2), (0, 1, 1, 2)):
        w, h = max(0, (width - x0 + dx - 1) // dx), max(0, (height - y0 + dy - 1) // dy)
        if w and h:
            done = max(0, min(h, (inflated - offset) // row_bytes(w)))
            passes.append((y0, dy, done))
            offset += h * row_bytes(w)
    for y in range(height):
        if any(y >= y0 and (y - y0) % dy == 0 and (y - y0) // dy >= done for y0, dy, done in passes):
            return y
    return height


def lzw_inflate(data):
    """TIFF's LZW (codes most significant bit first, widths changing one code
    early), decoded as far as the data go."""
    out, table, width, acc, nbits, prev = bytearray(), None, 9, 0, 0, None
    for byte in data:
        acc, nbits = ((acc << 8) | byte) & 0xFFFFFF, nbits + 8
        while nbits >= width:
            nbits -= width
            code = (acc >> nbits) & ((1 << width) - 1)
            if code == 256 or table is None:
                table, width, prev = [bytes([i]) for i in range(256)] + [b"", b""], 9, None
                if code == 256:
                    continue
            if code == 257:
                return out
            if prev is None:
                entry = table[code] if code < 256 else b""
            elif code < len(table):
                entry = table[code]
                table.append(prev + entry[:1])
            elif code == len(table):
                entry = prev + prev[:1]
                table.append(entry)
            else:
                return out
            if not entry:
                return out
            out += entry
            prev = entry
            if len(table) >= (1 << width) - 1 and width < 12:
                width += 1
    return out


def strip_rows(prefix, compression, row_bytes):
    """Whole rows that the undamaged start of a strip or tile decodes to."""
    if compression == 1:
        n = len(prefix)
    elif compression in (8, 32946):
        n = len(zlib.decompressobj().decompress(prefix))
    elif compression == 5:
        n = len(lzw_inflate(prefix))
    else:
        n = 0
    return n // max(1, row_bytes)


def tiff_rows_before(data, height, stretch):
    """Exact: the rows of the leading strips (or rows of tiles) that the
    stretch does not touch, from the first directory's offsets and counts,
    and the whole rows that the touched strip's (tiles') data before the
    stretch decode to (uncompressed, LZW, deflate)."""
    a, b = stretch
    order = "<" if data[:2] == b"II" else ">"
    tags = {}
    try:
        ifd = struct.unpack_from(order + "I", data, 4)[0]
        for i in range(struct.unpack_from(order + "H", data, ifd)[0]):
            tag, typ, count, value = struct.unpack_from(order + "HHI4s", data, ifd + 2 + 12 * i)
            if typ not in (3, 4):
                continue
            size = 2 if typ == 3 else 4
            raw = value if size * count <= 4 else data[struct.unpack(order + "I", value)[0]:][:size * count]
            tags[tag] = struct.unpack(order + ("H" if typ == 3 else "I") * count, raw[:size * count])
    except struct.error:
        return 0
    untouched = lambda s, n: s + n <= a or s >= b
    width, compression = tags.get(256, (0,))[0], tags.get(259, (1,))[0]
    pixel_bits = tags.get(277, (1,))[0] * tags.get(258, (8,))[0]
    begun = lambda s, n, w: strip_rows(data[s:max(s, min(s + n, a))], compression, (w * pixel_bits + 7) // 8)
    if 324 in tags and 322 in tags and 323 in tags:
        tile_width, tile_rows = tags[322][0], tags[323][0]
        across = -(-width // tile_width)
        offsets, counts, rows = tags[324], tags.get(325, ()), 0
        for k in range(0, len(offsets), across):
            row = list(zip(offsets[k:k + across], counts[k:k + across]))
            if not all(untouched(s, n) for s, n in row):
                rows += min(begun(s, n, tile_width) for s, n in row if not untouched(s, n))
                break
            rows += tile_rows
        return min(height, rows)
    per_strip, rows = tags.get(278, (height,))[0], 0
    for s, n in zip(tags.get(273, ()), tags.get(279, ())):
        if not untouched(s, n):
            rows += min(per_strip, begun(s, n, width))
            break
        rows += per_strip
    return min(height, rows)


def sub_blocks_end(data, pos):
    while pos < len(data):
        n = data[pos]
        pos += 1 + n
        if n == 0:
            break
    return pos


def gif_first_image(data):
    """The byte range of the first image's LZW sub-blocks, and whether it is interlaced."""
    pos = 13 + (3 * (2 << (data[10] & 7)) if data[10] & 0x80 else 0)
    while pos < len(data):
        if data[pos] == 0x21:
            pos = sub_blocks_end(data, pos + 2)
        elif data[pos] == 0x2C:
            flags = data[pos + 9]
            pos += 10 + (3 * (2 << (flags & 7)) if flags & 0x80 else 0) + 1
            return pos, sub_blocks_end(data, pos), bool(flags & 0x40)
        else:
            break
    return None


def riff_chunks(data, pos, end):
    """(fourcc, payload start, payload end) of the RIFF chunks in [pos, end)."""
    chunks = []
    while pos + 8 <= end:
        fourcc, n = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        chunks.append((fourcc, pos + 8, min(end, pos + 8 + n)))
        pos += 8 + n + (n & 1)
    return chunks


def webp_frames(data):
    """Each ANMF frame's byte extent in an animated WebP (empty for a still)."""
    return [[s - 8, e] for f, s, e in riff_chunks(data, 12, len(data)) if f == b"ANMF"]


def animated_webp(path):
    """Whether a WebP's extended header says it is an animation."""
    with open(path, "rb") as f:
        head = f.read(21)
    return len(head) == 21 and head[12:16] == b"VP8X" and bool(head[20] & 0x02)


def webp_first_image(data):
    """The first image's coded ranges: for lossy VP8 the macroblocks' modes
    (the frame header's first size) and then their coefficients' tokens; for
    VP8L the whole."""
    chunks = riff_chunks(data, 12, len(data))
    for f, s, e in chunks:
        if f == b"ANMF":
            chunks = riff_chunks(data, s + 16, e)
            break
    for f, s, e in chunks:
        if f == b"VP8L":
            return [(s, e)]
        if f == b"VP8 " and e - s > 10:
            first = (struct.unpack_from("<I", data[s:s + 3] + b"\0")[0] >> 5) & 0x7FFFF
            return [(s + 10, s + 10 + first), (s + 10 + first, e)]
    return []


def mdat_range(data):
    pos = 0
    while pos + 8 <= len(data):
        n, typ = struct.unpack_from(">I4s", data, pos)
        head = 8
        if n == 1:
            n, head = struct.unpack_from(">Q", data, pos + 8)[0], 16
        elif n == 0:
            n = len(data) - pos
        if typ == b"mdat":
            return pos + head, min(len(data), pos + n)
        if n < head:
            break
        pos += n
    return None


def linear_rows(height, ranges, at, margin):
    """Rows by a linear estimate inside each coded range (the picture's rows
    run through each range from top to bottom), less `margin` rows."""
    rows = height
    for s, e in ranges:
        if s <= at < e:
            rows = min(rows, int(height * (at - s) / max(1, e - s)) - margin)
        elif at < s:
            rows = 0
    return max(0, rows)


def today_rows_before(data, kind, height, stretch):
    at = stretch[0]
    if kind == "png":
        return png_rows_before(data, height, at)
    if kind == "tiff":
        return tiff_rows_before(data, height, stretch)
    if kind == "gif":
        first = gif_first_image(data)
        if not first:
            return 0
        s, e, interlaced = first
        if interlaced and at < e:
            return 0
        return linear_rows(height, [(s, e)], at, 1)
    if kind == "webp":
        return linear_rows(height, webp_first_image(data), at, 16)
    coded = mdat_range(data)           # HEIC, AVIF: the coded picture in mdat
    return linear_rows(height, [coded] if coded else [], at, 64 if kind == "heic" else 128)


def grey_rows(t, path, width, height):
    """The picture as rows of 8-bit grey, scaled to width x height."""
    r = subprocess.run([t["ffmpeg"], "-v", "quiet", "-i", path, "-frames:v", "1",
                        "-vf", "scale=%d:%d" % (width, height), "-f", "rawvideo",
                        "-pix_fmt", "gray", "-"], capture_output=True, timeout=TIMEOUT)
    return [r.stdout[y * width:(y + 1) * width] for y in range(len(r.stdout) // width)]


def rows_differing(t, clean_rows, copy, width, height):
    """How many rows of the copy differ strongly from the clean picture."""
    copy_rows = grey_rows(t, copy, width, height)
    count = 0
    for a, b in zip(clean_rows, copy_rows):
        if sum(map(abs, map(operator.sub, a, b))) > ROW_DIFF * width:
            count += 1
    return count + max(0, len(clean_rows) - len(copy_rows))


# ---------------------------------------------------------------------------
# One clean file, its damaged copies, and the judging of repaired copies

@dataclass
class Clean:
    kind: str
    writer: str
    path: str
    size: int
    amounts: dict = field(default_factory=dict)      # video frames, audio seconds
    extents: dict = field(default_factory=dict)      # packet extents per stream
    width: int = 0
    height: int = 0
    frames: int = 1                                  # pictures: an animation's frames
    grey: list = field(default_factory=list)
    codecs: dict = field(default_factory=dict)       # video and audio codec names


@dataclass
class Damaged:
    clean: Clean
    damage: str
    path: str
    stretch: tuple
    record: dict = field(default_factory=dict)


class Bench:
    def __init__(self, args, tools):
        self.args = args
        self.t = tools
        self.check = args.check
        self.work = args.work
        self.lock = threading.Lock()
        self.done = 0
        self.total = 0
        # Peers that are not installed are left out (a note says so).
        self.peers = [p for p in PEERS if tools.get(PEER_TOOL.get(p, p))]

    def progress(self, text):
        with self.lock:
            print(text, file=sys.stderr, flush=True)

    def mendora(self, path, repair_to=None):
        """mendora-check's JSON row for path (checking, or repairing into a folder)."""
        cmd = [self.check, "--jobs", "1", "--json"]
        if repair_to:
            cmd += ["--repair", "--video-mode", self.args.video_mode, "--music-mode", self.args.music_mode,
                    "--picture-mode", self.args.picture_mode, "--out", repair_to]
        r = run(cmd + ["--", path])
        try:
            return json.loads(r.out)[0]
        except (ValueError, IndexError):
            return {"verdict": "error", "details": first_line(r.err) or "exit %d" % r.rc}

    # -- clean media

    def make_clean(self, w):
        missing = [n for n in w.needs if not self.t.get(n)]
        if missing:
            return None, "%s: %s not installed" % (w.name, ", ".join(missing))
        path = os.path.join(self.work, "clean", w.kind, "%s-%s.%s" % (w.kind, w.name, w.ext))
        tmp = tempfile.mkdtemp(prefix=w.name + ".", dir=os.path.join(self.work, "tmp"))
        try:
            w.make(self.t, path, tmp)
        except (RuntimeError, OSError, subprocess.SubprocessError) as e:
            return None, "%s: %s" % (w.name, e)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
        # Only files that both FFmpeg and mendora-check take as whole are measured.
        verdict = self.mendora(path)
        if verdict.get("verdict") != "intact":
            return None, "%s: mendora-check says %s: %s" % (w.name, verdict.get("verdict"), verdict.get("details"))
        ok, why, view = self.decodes(w.kind, path)
        if not ok:
            return None, "%s: %s" % (w.name, why)
        c = Clean(w.kind, w.name, path, os.path.getsize(path))
        if w.kind in PICTURES:
            c.width, c.height, c.frames = view["width"], view["height"], view["frames"]
            if view["readable"]:
                c.grey = grey_rows(self.t, view["readable"], c.width, c.height)
            self.drop(view)
            if c.frames > 1:
                # An animation: its frames are measured as a video's are.
                c.amounts = {"video": float(c.frames)}
                with open(path, "rb") as f:
                    spans = webp_frames(f.read()) if w.kind == "webp" else packet_extents(self.t, path).get("video")
                c.extents = {"video": spans}
        else:
            c.amounts = decoded(self.t, path)
            c.extents = packet_extents(self.t, path, pages=w.kind in TODAY)
            info = ffprobe_json(self.t, path, "stream=codec_type,codec_name")
            c.codecs = {k: s.get("codec_name") for k, s in main_streams(info.get("streams", [])).items()}
        return c, None

    def decodes(self, kind, path):
        """(decodes cleanly, why not, view) for a file of kind. Video and music
        and most pictures: FFmpeg at -v error -xerror without a word. HEIC and
        AVIF: libheif's heif-convert to PNG succeeds (FFmpeg 5.1 reads no
        HEIF). An animated WebP, which FFmpeg 5.1 cannot decode: ImageMagick
        reads every frame without a word (-regard-warnings). A picture's view
        holds its width, height, frames and a file FFmpeg can read it from."""
        t = self.t
        if kind in HEIF:
            if not t.get("heif-convert"):
                return False, "heif-convert not installed", None
            png = tempfile.mktemp(suffix=".png", dir=os.path.join(self.work, "tmp"))
            r = run([t["heif-convert"], path, png])
            if r.rc != 0 or not os.path.isfile(png):
                if os.path.exists(png):
                    os.remove(png)
                return False, "heif-convert: %s" % (first_line(r.err + r.out) or "exit %d" % r.rc), None
            width, height = picture_size(t, png)
            return True, "", {"width": width, "height": height, "frames": 1, "readable": png, "scratch": png}
        if kind == "webp" and animated_webp(path):
            r = run([t["convert"], "-regard-warnings", path, "null:"]) if t.get("convert") else Result(-1, "", "")
            text = (r.err + r.out).strip()
            if r.rc != 0 or text:
                return False, "imagemagick: %s" % (first_line(text) or "exit %d" % r.rc), None
            sizes = run([t["identify"] or "identify", "-format", "%w %h\n", path]).out.split()
            width, height = (int(sizes[0]), int(sizes[1])) if len(sizes) >= 2 else (None, None)
            return True, "", {"width": width, "height": height, "frames": len(sizes) // 2,
                              "readable": None, "scratch": None}
        ok, why = self.ffmpeg_clean(path)
        if not ok:
            return False, "ffmpeg: " + why, None
        if kind not in PICTURES:
            return True, "", None
        width, height = picture_size(t, path)
        frames = int(decoded(t, path).get("video", 1)) if kind == "gif" else 1
        return True, "", {"width": width, "height": height, "frames": frames, "readable": path, "scratch": None}

    @staticmethod
    def drop(view):
        if view and view.get("scratch") and os.path.exists(view["scratch"]):
            os.remove(view["scratch"])

    def ffmpeg_clean(self, path):
        """Whether FFmpeg decodes path without a word at -v error; else why not."""
        r = run([self.t["ffmpeg"], "-v", "error", "-xerror", "-i", path, "-f", "null", "-"])
        text = (r.err + r.out).strip()
        if r.rc == 0 and not text:
            return True, ""
        if not text:
            # -xerror stopped at something only a warning names: name it.
            w = run([self.t["ffmpeg"], "-v", "warning", "-xerror", "-i", path, "-f", "null", "-"])
            text = "exit %d after: %s" % (r.rc, first_line(w.err) or "nothing")
        return False, first_line(text)

    def damage(self, c, name):
        with open(c.path, "rb") as f:
            data = f.read()
        rng = random.Random(hashlib.sha256(("%s/%s" % (os.path.basename(c.path), name)).encode()).digest())
        out, stretch = DAMAGES[name](data, c.kind, rng)
        if out == data or not out.strip(b"\0"):
            return None, "unchanged" if out == data else "all zero"
        stem, ext = os.path.splitext(os.path.basename(c.path))
        path = os.path.join(self.work, "damaged", c.kind, "%s.%s%s" % (stem, name, ext))
        with open(path, "wb") as f:
            f.write(out)
        return Damaged(c, name, path, stretch), None

    # -- judging a copy

    def judge(self, d, copy, style):
        """(good, reason, kept share, what was measured) for a copy of d.
        style: "fill" or "crop" for our picture modes, "any" for a peer's."""
        c = d.clean
        if not copy or not os.path.isfile(copy):
            return False, "no copy", None, None
        ok, why, view = self.decodes(c.kind, copy)
        if not ok:
            return False, why, None, None
        try:
            verdict = self.mendora(copy)
            if verdict.get("verdict") != "intact":
                return False, "copy is %s: %s" % (verdict.get("verdict"), verdict.get("details")), None, None
            if c.kind in PICTURES:
                return self.judge_picture(d, copy, style, view)
            return self.judge_av(d, copy)
        finally:
            self.drop(view)

    def judge_av(self, d, copy):
        c = d.clean
        got = decoded(self.t, copy)
        shares, parts = [], []
        for kind, total in c.amounts.items():
            alive = total * survived_share(c.extents.get(kind), d.stretch, c.size)
            if alive <= 0:
                continue
            have = got.get(kind, 0.0)
            shares.append(have / alive)
            unit = "frames" if kind == "video" else "s"
            parts.append("%s %.4g/%.4g %s" % (kind, have, alive, unit))
        kept = min(shares) if shares else 1.0
        if kept < KEEP_SHARE:
            return False, "kept %d %% of what survived (%s)" % (100 * kept, ", ".join(parts)), kept, parts
        return True, "", kept, parts

    def judge_picture(self, d, copy, style, view):
        c = d.clean
        width, height = view["width"], view["height"]
        if width != c.width:
            return False, "width %s, not %d" % (width, c.width), None, None
        with open(c.path, "rb") as f:
            data = f.read()
        a = d.stretch[0]
        if d.damage == "header":
            before = c.height
        elif c.kind in TODAY:
            before = today_rows_before(data, c.kind, c.height, d.stretch)
        else:
            before = rows_before(data, c.kind, c.height, a)
        info = {"rows": height, "of": c.height, "before_damage": before}
        if c.frames > 1:
            # An animation keeps 90 % of the frames the damage left whole.
            alive = c.frames * survived_share(c.extents.get("video"), d.stretch, c.size)
            info["frames"], info["frames_survived"] = view["frames"], alive
            if alive > 0 and view["frames"] < KEEP_SHARE * alive:
                return False, "kept %d of the %.3g frames that survived" % (view["frames"], alive), \
                    view["frames"] / alive, info
        if height == c.height and c.grey and view["readable"]:
            info["differing"] = rows_differing(self.t, c.grey, view["readable"], c.width, c.height)
        full = height == c.height
        cropped = height is not None and height >= KEEP_SHARE * before
        good = full if style == "fill" else cropped if style == "crop" else full or cropped
        kept = (height or 0) / c.height
        if not good:
            why = "fill needs the whole height" if style == "fill" else "fewer than 90 % of the rows before it"
            return False, "%s rows of %d, %d before the damage: %s" % (height, c.height, before, why), kept, info
        return True, "", kept, info

    # -- a damaged file through mendora-check and the peers

    def process(self, d):
        d.record.update(kind=d.clean.kind, writer=d.clean.writer, damage=d.damage,
                        file=os.path.relpath(d.path, self.work), stretch=list(d.stretch))
        try:
            return self.measure(d)
        except Exception as e:             # one broken measurement must not end the run
            d.record.update(verdict="harness error", details="%s: %s" % (type(e).__name__, e))
            self.progress("harness error on %s: %s" % (d.path, d.record["details"]))
            return d.record

    def measure(self, d):
        rec = d.record
        first = self.mendora(d.path)
        rec["verdict"], rec["details"] = first.get("verdict"), first.get("details")
        if d.clean.kind not in PICTURES:
            rec["damaged_decodes_to"] = decoded(self.t, d.path)
        if rec["verdict"] == "damaged":
            self.repair_ours(d)
            if self.args.peers:
                rec["peers"] = {p: self.repair_peer(d, p) for p in self.peers if d.clean.kind in PEER_KINDS[p]}
        with self.lock:
            self.done += 1
            n = self.done
        state = rec["verdict"]
        if "ours" in rec:
            state = "good" if rec["ours"]["good"] else "not good: " + rec["ours"]["reason"]
        self.progress("[%d/%d] %s: %s" % (n, self.total, rec["file"], state))
        return rec

    def repair_ours(self, d):
        out = os.path.join(self.work, "out", "ours", d.clean.kind)
        before = os.stat(d.path)
        with open(d.path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        row = self.mendora(d.path, repair_to=out)
        after = os.stat(d.path)
        with open(d.path, "rb") as f:
            same = hashlib.sha256(f.read()).hexdigest() == digest
        violation = []
        if not same:
            violation.append("its bytes changed")
        if after.st_mtime_ns != before.st_mtime_ns:
            violation.append("its modification time changed")
        copy = row.get("copy")
        style = {"1": "fill", "2": "crop", "auto": "fill"}.get(self.args.picture_mode, "fill")
        good, reason, kept, info = self.judge(d, copy, style)
        if row.get("action") != "repaired":
            reason = "no copy"         # the details say why
        d.record["ours"] = {"action": row.get("action"), "details": row.get("details"), "copy": copy,
                            "tool_kept": row.get("kept"), "good": good, "reason": reason,
                            "kept": kept, "info": info, "original_violation": violation}
        if violation:
            self.progress("!!! ORIGINAL CHANGED by the repair: %s: %s" % (d.path, ", ".join(violation)))

    def repair_peer(self, d, peer):
        if not self.t.get(PEER_TOOL.get(peer, peer)):
            return {"good": False, "reason": "%s not installed" % peer}
        folder = os.path.join(self.work, "out", peer, d.clean.kind)
        out = os.path.join(folder, os.path.basename(d.path))
        # Each peer runs in a scratch folder of its own: some leave files in it.
        scratch = tempfile.mkdtemp(dir=os.path.join(self.work, "tmp"))
        t, src = self.t, d.path
        if peer == "ffmpeg":
            # All video and audio streams (-map 0 would take a DVD's navigation
            # data too, which no muxer writes); .dat is written as MPEG-PS.
            fmt = ["-f", "mpeg"] if out.endswith(".dat") else ["-f", "ogg"] if out.endswith(".oga") else []
            cmd = [t["ffmpeg"], "-v", "error", "-y", "-err_detect", "ignore_err",
                   "-fflags", "+genpts+discardcorrupt", "-i", src, "-c", "copy",
                   "-map", "0:v?", "-map", "0:a?"] + fmt + [out]
        elif peer == "mencoder":
            cmd = [t["mencoder"], "-really-quiet", "-forceidx", "-oac", "copy", "-ovc", "copy", src, "-o", out]
        elif peer == "mp3val":
            shutil.copyfile(src, out)          # mp3val mends the file in place
            cmd = [t["mp3val"], "-f", "-nb", out]
        elif peer == "vbrfix":
            cmd = [t["vbrfix"], "-always", src, out]
        elif peer == "jpegtran":
            cmd = [t["jpegtran"], "-copy", "all", "-outfile", out, src]
        elif peer == "convert":
            cmd = [t["convert"], src, out]
        elif peer == "ffmpeg-reencode":
            # Decoded with the decoders' concealment, encoded anew with the
            # clean file's codecs.
            cmd = [t["ffmpeg"], "-v", "error", "-y", "-err_detect", "ignore_err", "-i", src,
                   "-map", "0:v:0?", "-map", "0:a:0?"]
            for kind, flag in (("video", "-c:v"), ("audio", "-c:a")):
                codec = d.clean.codecs.get(kind)
                if codec:
                    cmd += [flag, ENCODERS.get(codec, codec)]
            if out.endswith(".oga"):
                cmd += ["-f", "ogg"]
            cmd.append(out)
        elif peer == "flac":
            # Decoded past errors (-F), the WAVE encoded anew.
            wav = os.path.join(scratch, "decoded.wav")
            r = run([t["flac"], "-s", "-d", "-F", "-o", wav, src], cwd=scratch)
            cmd = [t["flac"], "-s", "-f", "-o", out, wav] if os.path.isfile(wav) else ["false"]
        elif peer == "untrunc":
            # untrunc rebuilds the index from a whole file of the same writer.
            cmd = [t["untrunc"], d.clean.path, src]
        else:
            cmd = [t["sox"], "--ignore-length", src, out]
        r = run(cmd, cwd=scratch)
        if peer == "untrunc":
            fixed = [os.path.join(os.path.dirname(src), n) for n in os.listdir(os.path.dirname(src))
                     if n.startswith(os.path.basename(src) + "_fixed")]
            for n in fixed:
                shutil.move(n, out)
        shutil.rmtree(scratch, ignore_errors=True)
        good, reason, kept, info = self.judge(d, out if os.path.isfile(out) else None, "any")
        if reason == "no copy":
            reason = "no copy: %s" % (first_line(r.err + r.out) or "exit %d" % r.rc)
        return {"good": good, "reason": reason, "kept": kept, "info": info, "exit": r.rc}


# ---------------------------------------------------------------------------
# The table

def report(records, kinds, peers, notes, verbose):
    cols = ["kind", "files", "missed", "other", "damaged", "ours"]
    used_peers = [p for p in PEERS if any(p in r.get("peers", {}) for r in records)] if peers else []
    cols += used_peers + (["best peer"] if peers else [])
    rows = []
    totals = {"files": 0, "missed": 0, "other": 0, "damaged": 0, "ours": 0, "best": 0}
    peer_totals = {p: 0 for p in used_peers}
    # The same sums over today's kinds alone (MP4 to AVIF).
    today = dict(totals)
    today_peers = {p: 0 for p in used_peers}
    for kind in kinds:
        rs = [r for r in records if r["kind"] == kind]
        if not rs:
            continue
        dmg = [r for r in rs if r["verdict"] == "damaged"]
        missed = sum(1 for r in rs if r["verdict"] == "intact")
        ours = sum(1 for r in dmg if r["ours"]["good"])
        row = [kind, len(rs), missed, len(rs) - len(dmg) - missed, len(dmg), ours]
        best, best_name = None, "-"
        for p in used_peers:
            judged = [r["peers"][p] for r in dmg if p in r.get("peers", {})]
            if not judged:
                row.append("-")
                continue
            n = sum(1 for j in judged if j["good"])
            peer_totals[p] += n
            if kind in TODAY:
                today_peers[p] += n
            row.append(n)
            if best is None or n > best:
                best, best_name = n, p
        if peers:
            row.append("%s (%s)" % (best, best_name) if best is not None else "-")
        for sums in [totals] + ([today] if kind in TODAY else []):
            sums["files"] += len(rs)
            sums["missed"] += missed
            sums["other"] += row[3]
            sums["damaged"] += len(dmg)
            sums["ours"] += ours
            sums["best"] += best or 0
        rows.append(row)
    sum_row = lambda name, sums, by_peer: [name, sums["files"], sums["missed"], sums["other"], sums["damaged"],
                                           sums["ours"]] + [by_peer[p] for p in used_peers] \
        + ([sums["best"]] if peers else [])
    footer = [sum_row("total today", today, today_peers)] if today["files"] else []
    footer.append(sum_row("total", totals, peer_totals))
    widths = [max(len(str(x)) for x in [c] + [r[i] for r in rows + footer]) for i, c in enumerate(cols)]
    line = lambda r: "  ".join(str(x).rjust(w) if i else str(x).ljust(w) for i, (x, w) in enumerate(zip(r, widths)))
    print(line(cols))
    print(line(["-" * w for w in widths]))
    for r in rows:
        print(line(r))
    print(line(["-" * w for w in widths]))
    for r in footer:
        print(line(r))
    print()
    pct = lambda n: 100.0 * n / totals["damaged"] if totals["damaged"] else 0.0
    print("files: damaged copies made; missed: called intact; other: unsupported or unreadable;")
    print("damaged: called damaged (the repair score's base); ours, peers: good copies.")
    print("ours good: %d of %d (%.1f %%)" % (totals["ours"], totals["damaged"], pct(totals["ours"])))
    if today["files"]:
        print("ours good on today's kinds: %d of %d (%.1f %%)" % (
            today["ours"], today["damaged"], 100.0 * today["ours"] / today["damaged"] if today["damaged"] else 0.0))
    if peers:
        print("best peer per kind, summed: %d of %d (%.1f %%)" % (totals["best"], totals["damaged"], pct(totals["best"])))
    violations = [r for r in records if r.get("ours", {}).get("original_violation")]
    print("originals changed by the repair: %d" % len(violations))
    for r in violations:
        print("  !!! %s: %s" % (r["file"], ", ".join(r["ours"]["original_violation"])))
    # Information only: how far good picture copies differ from the clean picture.
    for kind in sorted(PICTURES):
        infos = [r["ours"]["info"] for r in records if r["kind"] == kind and r["verdict"] == "damaged"
                 and r["ours"]["good"] and "differing" in (r["ours"]["info"] or {})]
        if infos:
            share = sum(i["differing"] / i["of"] for i in infos) / len(infos)
            print("%s: rows of our good copies that differ strongly from the clean picture: %.1f %% on average"
                  % (kind, 100 * share))
    for n in notes:
        print("note: " + n)
    if verbose:
        print()
        for r in records:
            if r["verdict"] == "intact":
                print("missed   %s: %s" % (r["file"], r["details"]))
            elif r["verdict"] != "damaged":
                print("%-8s %s: %s" % (r["verdict"], r["file"], r["details"]))
            elif not r["ours"]["good"]:
                o = r["ours"]
                extra = "; tool says kept %s %%" % o["tool_kept"] if o.get("tool_kept") is not None else ""
                print("failed   %s: %s [details: %s]%s" % (r["file"], o["reason"], o["details"], extra))


# ---------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--check", required=True, help="the mendora-check program")
    ap.add_argument("--work", help="work folder (its clean/, damaged/, out/, tmp/ are made anew)")
    ap.add_argument("--kinds", help="comma-separated, of: %s; \"today\" for all of today's kinds (%s), "
                    "\"all\" for both (default: %s)" % (",".join(KINDS), ",".join(TODAY), ",".join(OLDER)))
    ap.add_argument("--today", action="store_true", help="today's kinds (%s), besides any --kinds" % ",".join(TODAY))
    ap.add_argument("--damages", default=",".join(DAMAGES), help="comma-separated: " + ",".join(DAMAGES))
    ap.add_argument("--peers", action="store_true", help="also judge the open peer tools' copies")
    ap.add_argument("--jobs", type=int, default=2, help="files handled at once (default 2)")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    ap.add_argument("--verbose", action="store_true", help="a line for each file not repaired well")
    for media in ("video", "music", "picture"):
        ap.add_argument("--%s-mode" % media, default="auto", metavar="M",
                        help="passed to mendora-check --repair (default auto)")
    args = ap.parse_args()

    args.check = os.path.abspath(args.check)
    named = [k for k in (args.kinds or "").split(",") if k]
    if not named and not args.today:
        named = OLDER
    if args.today:
        named.append("today")
    kinds = []
    for k in named:
        for kind in {"today": TODAY, "all": KINDS}.get(k, [k]):
            if kind not in kinds:
                kinds.append(kind)
    damages = [d for d in args.damages.split(",") if d]
    unknown = [k for k in kinds if k not in KINDS] + [d for d in damages if d not in DAMAGES]
    if unknown:
        ap.error("unknown kind or damage: " + ", ".join(unknown))
    tools = find_tools()
    for needed in ("ffmpeg", "ffprobe"):
        if not tools[needed]:
            ap.error(needed + " is needed")

    made_work = not args.work
    args.work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="repair-quality."))
    for sub in ("clean", "damaged", "out", "tmp"):
        shutil.rmtree(os.path.join(args.work, sub), ignore_errors=True)
    for kind in kinds:
        for sub in ("clean", "damaged"):
            os.makedirs(os.path.join(args.work, sub, kind))
        for who in ["ours"] + PEERS:
            os.makedirs(os.path.join(args.work, "out", who, kind))
    os.makedirs(os.path.join(args.work, "tmp"))

    bench = Bench(args, tools)
    started = time.time()
    notes = []
    if args.peers:
        for p in PEERS:
            if p not in bench.peers and any(k in PEER_KINDS[p] for k in kinds):
                notes.append("peer %s not installed: skipped" % p)
    writers = [w for w in WRITERS if w.kind in kinds]
    bench.progress("writing %d clean files in %s" % (len(writers), args.work))
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        made = list(pool.map(bench.make_clean, writers))
    cleans = [c for c, _ in made if c]
    notes += ["left out %s" % why for _, why in made if why]
    for kind in kinds:
        if not any(c.kind == kind for c in cleans):
            notes.append("kind %s skipped: no clean file of it could be measured" % kind)

    items, skipped = [], {}
    for c in cleans:
        for name in damages:
            d, why = bench.damage(c, name)
            if d:
                items.append(d)
            else:
                skipped[why] = skipped.get(why, 0) + 1
    for why, n in skipped.items():
        notes.append("%d damaged copies %s, not counted" % (n, why))
    bench.total = len(items)
    bench.progress("%d clean files, %d damaged copies" % (len(cleans), len(items)))
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        records = list(pool.map(bench.process, items))

    with open(os.path.join(args.work, "results.json"), "w") as f:
        json.dump(records, f, indent=1)
    notes.append("%.0f s; every file's record in %s" % (time.time() - started,
                                                         os.path.join(args.work, "results.json")))
    report(records, kinds, args.peers, notes, args.verbose)
    if made_work and not args.keep:
        shutil.rmtree(args.work, ignore_errors=True)
    elif not args.keep:
        for sub in ("clean", "damaged", "out", "tmp"):
            shutil.rmtree(os.path.join(args.work, sub), ignore_errors=True)
    violations = any(r.get("ours", {}).get("original_violation") for r in records)
    return 3 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
