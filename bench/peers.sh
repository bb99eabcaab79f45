#!/usr/bin/env bash
# kvtool and the codec's encoder against the peer programs, file to file, in one run on this
# machine: JPEG encoding (cjpeg), decoding (djpeg), TGA to BMP conversion and reduction to a
# 256-colour GIF (ImageMagick) on a 12-megapixel picture, and the encoder alone (codec_encode
# of the same build) against cjpeg with 4:4:4, 4:2:2 and 4:2:0 sampling and grey on pictures
# of 12 and 48 megapixels. Prints the median time of each side, their ratio (ours / peer)
# against the target, and the peak memory of each; the two sides take turns run by run. One
# file, one thread on both sides.
#   usage: bench/peers.sh [path/to/kvtool]     (default: build/release/bin/kvtool)
#   environment: RUNS (runs per command, default 5), SIZE (default 4000x3000), BIG (the
#   picture of the second encoder rows, twice SIZE each way by default; BIG=none skips them)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kvtool="${1:-$root/build/release/bin/kvtool}"
case "$kvtool" in
  */*) kvtool="$(cd "$(dirname "$kvtool")" && pwd)/$(basename "$kvtool")" ;;
esac
runs="${RUNS:-5}"
size="${SIZE:-4000x3000}"
big="${BIG:-}"
encoder="$(dirname "$kvtool")/../bench/codec_encode"
for p in "$kvtool" "$encoder" cjpeg djpeg convert python3 /usr/bin/time; do
  if ! command -v "$p" >/dev/null 2>&1; then
    echo "peers.sh: $p not found (build kvtool first; peers come from scripts/deps.sh)" >&2
    exit 1
  fi
done
work="$(mktemp -d "${TMPDIR:-/tmp}/kvtool-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "Making a ${size} test picture in $work ..."
# A fractal plasma: smooth areas and fine detail, as in a photograph; fixed seed.
convert -size "$size" -seed 1 plasma:fractal -depth 8 "$work/pic.ppm"
convert "$work/pic.ppm" "$work/pic.tga"
cjpeg -quality 50 -sample 2x1 -outfile "$work/s422.jpg" "$work/pic.ppm"
cjpeg -quality 50 -sample 2x2 -outfile "$work/s420.jpg" "$work/pic.ppm"
if [ "$big" != none ]; then
  # The larger picture: the same plasma twice across and twice down, unless BIG names a size.
  if [ -z "$big" ]; then
    convert "$work/pic.ppm" \( +clone \) +append \( +clone \) -append "$work/big.ppm"
  else
    convert -size "$big" -seed 1 plasma:fractal -depth 8 "$work/big.ppm"
  fi
fi

python3 - "$kvtool" "$work" "$runs" "$encoder" <<'EOF'
import os, statistics, subprocess, sys, tempfile, time

kvtool, work, runs, encoder = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
TIME = "/usr/bin/time"  # GNU time, for the peak memory
os.chdir(work)

def run_once(argv):
    """Wall time in seconds and peak resident set in MiB of one run."""
    # GNU time reports the peak resident set of the program alone (a child forked from this
    # interpreter would count the interpreter's pages too); it costs both sides alike.
    with tempfile.NamedTemporaryFile() as mem, tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        status = subprocess.call([TIME, "-f", "%M", "-o", mem.name] + argv,
                                 stdout=subprocess.DEVNULL, stderr=errors)
        elapsed = time.perf_counter() - start
        if status != 0:
            errors.seek(0)
            sys.exit("peers.sh: %s failed:\n%s" %
                     (" ".join(argv), errors.read().decode(errors="replace")))
        return elapsed, int(open(mem.name).read().split()[-1]) / 1024.0  # KiB

def measure(ours, peer):
    """Median wall times and largest peak resident sets of both commands; the two take turns
    run by run, so that a change in the machine's load falls on both alike."""
    times, peaks = ([], []), [0.0, 0.0]
    for _ in range(runs):
        for side, argv in enumerate((ours, peer)):
            t, m = run_once(argv)
            times[side].append(t)
            peaks[side] = max(peaks[side], m)
    return (statistics.median(times[0]), peaks[0]), (statistics.median(times[1]), peaks[1])

K = kvtool
cases = [
    # (what, kvtool command, peer command, target ratio)
    ("JFIF encode vs cjpeg -sample 1x1",
     [K, "compress", "--quiet", "-t", "jfif", "-q", "50", "pic.tga", "k.jpg"],
     ["cjpeg", "-quality", "50", "-sample", "1x1", "-outfile", "c.jpg", "pic.ppm"], 0.9),
    ("K_JFIF encode vs cjpeg -sample 2x1",
     [K, "compress", "--quiet", "-t", "k_jfif", "-q", "50", "pic.tga", "k2.jpg"],
     ["cjpeg", "-quality", "50", "-sample", "2x1", "-outfile", "c2.jpg", "pic.ppm"], 0.9),
    ("decode 4:2:2 to TGA vs djpeg -targa",
     [K, "decompress", "--quiet", "s422.jpg", "k422.tga"],
     ["djpeg", "-targa", "-outfile", "d422.tga", "s422.jpg"], 0.85),
    ("decode 4:2:0 to TGA vs djpeg -targa",
     [K, "decompress", "--quiet", "s420.jpg", "k420.tga"],
     ["djpeg", "-targa", "-outfile", "d420.tga", "s420.jpg"], 0.85),
    ("TGA -> BMP vs convert",
     [K, "convert", "--quiet", "pic.tga", "k.bmp"],
     ["convert", "pic.tga", "m.bmp"], 0.25),
    ("24-bit -> 256-colour GIF vs convert +dither",
     [K, "convert", "--quiet", "pic.tga", "k.gif"],
     ["convert", "pic.tga", "+dither", "-colors", "256", "m.gif"], 0.5),
]
# The encoder alone on every sampling, PPM file in, JFIF file out, as cjpeg works.
for picture in ["pic.ppm", "big.ppm"]:
    if not os.path.exists(picture):
        continue
    with open(picture, "rb") as f:
        header = f.read(64).split()  # P6, width, height, 255
    mp = "%.0f MP" % (int(header[1]) * int(header[2]) / 1e6)
    for ours, peer, what in [("1x1", ["-sample", "1x1"], "4:4:4"),
                             ("2x1", ["-sample", "2x1"], "4:2:2"),
                             ("2x2", ["-sample", "2x2"], "4:2:0"),
                             ("grey", ["-grayscale"], "grey")]:
        cases.append(("encode %s %s vs cjpeg %s" % (what, mp, " ".join(peer)),
                      [encoder, ours, "50", picture, "e.jpg"],
                      ["cjpeg", "-quality", "50"] + peer + ["-outfile", "p.jpg", picture], 0.9))

print()
print("%d runs each, median times; ratio = ours / peer; memory = peak resident set" % runs)
print()
print("| %-45s | %9s | %9s | %6s | %6s | %11s | %11s |" %
      ("task", "ours s", "peer s", "ratio", "target", "ours MiB", "peer MiB"))
print("|%s|%s|%s|%s|%s|%s|%s|" % ("-" * 47, "-" * 11, "-" * 11, "-" * 8, "-" * 8, "-" * 13, "-" * 13))
missed = 0
for what, ours, peer, target in cases:
    (t_ours, m_ours), (t_peer, m_peer) = measure(ours, peer)
    ratio = t_ours / t_peer
    mark = "" if ratio <= target else " (over)"
    missed += ratio > target
    print("| %-45s | %9.3f | %9.3f | %6.2f | %6s | %11.1f | %11.1f |%s" %
          (what, t_ours, t_peer, ratio, "%g" % target, m_ours, m_peer, mark))
print()
print("all targets met" if not missed else "%d target(s) missed" % missed)
EOF
