#!/usr/bin/env bash
# kvtool and the codec's encoder against the peer programs, file to file, in one run on this
# machine, on a 12-megapixel picture and on one of 48 megapixels:
#   - one file on one thread (kvtool --threads 1): JPEG encoding against cjpeg with 4:4:4 and
#     4:2:2 sampling and grey, decoding to TGA against djpeg -targa of cjpeg's 4:4:4, 4:2:2,
#     4:2:0 and grey files;
#   - one big file with threads (kvtool's default for one file: every processor) against the
#     same one-threaded peers;
#   - batches: BATCH files with -j JOBS against xargs -P JOBS over the peer;
#   - TGA to BMP and reduction to a 256-colour GIF against ImageMagick;
#   - the codec's encoder alone (codec_encode of the same build, PPM in, JFIF out, as cjpeg
#     works) with 4:4:4, 4:2:2, 4:2:0 and grey.
# Prints the median time of each side, their ratio (ours / peer) against the target, and the
# peak memory of each (GNU time; for an xargs batch, the largest of its processes). The two
# sides take turns run by run, and every output is removed before each run, so that neither
# side truncates a file the other wrote.
#   usage: bench/peers.sh [path/to/kvtool]     (default: build/release/bin/kvtool)
#   environment: RUNS (runs per command, default 5), SIZE (default 4000x3000), BIG (the
#   second picture, twice SIZE each way by default; BIG=none skips its rows), BATCH (files in
#   a batch, default 16), JOBS (-j and -P of the batches, default 15), ONLY (a regular
#   expression: only the rows whose task matches it)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kvtool="${1:-$root/build/release/bin/kvtool}"
case "$kvtool" in
  */*) kvtool="$(cd "$(dirname "$kvtool")" && pwd)/$(basename "$kvtool")" ;;
esac
runs="${RUNS:-5}"
size="${SIZE:-4000x3000}"
big="${BIG:-}"
batch="${BATCH:-16}"
jobs="${JOBS:-15}"
only="${ONLY:-}"
encoder="$(dirname "$kvtool")/../bench/codec_encode"
for p in "$kvtool" "$encoder" cjpeg djpeg convert xargs python3 /usr/bin/time; do
  if ! command -v "$p" >/dev/null 2>&1; then
    echo "peers.sh: $p not found (build kvtool first; peers come from scripts/deps.sh)" >&2
    exit 1
  fi
done
work="$(mktemp -d "${TMPDIR:-/tmp}/kvtool-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Sources of one picture: PPM and TGA, a grey PGM and TGA, and cjpeg's files of each sampling.
make_sources() {
  local name=$1
  convert "$name.ppm" "$name.tga"
  convert "$name.ppm" -colorspace gray -depth 8 "$name-grey.pgm"
  convert "$name-grey.pgm" -type grayscale "$name-grey.tga"
  cjpeg -quality 50 -sample 1x1 -outfile "$name-444.jpg" "$name.ppm"
  cjpeg -quality 50 -sample 2x1 -outfile "$name-422.jpg" "$name.ppm"
  cjpeg -quality 50 -sample 2x2 -outfile "$name-420.jpg" "$name.ppm"
  cjpeg -quality 50 -grayscale -outfile "$name-grey.jpg" "$name-grey.pgm"
}

echo "Making the test pictures in $work ..."
# A fractal plasma: smooth areas and fine detail, as in a photograph; fixed seed.
convert -size "$size" -seed 1 plasma:fractal -depth 8 pic.ppm
make_sources pic
if [ "$big" != none ]; then
  # The larger picture: the same plasma twice across and twice down, unless BIG names a size.
  if [ -z "$big" ]; then
    convert pic.ppm \( +clone \) +append \( +clone \) -append big.ppm
  else
    convert -size "$big" -seed 1 plasma:fractal -depth 8 big.ppm
  fi
  make_sources big
fi
# The batches: the 12-megapixel files under BATCH names each (hard links, one copy on disk).
mkdir batch
for i in $(seq -w 1 "$batch"); do
  ln pic-420.jpg "batch/b$i.jpg"
  ln pic.tga "batch/b$i.tga"
  ln pic.ppm "batch/b$i.ppm"
done

python3 - "$kvtool" "$runs" "$encoder" "$batch" "$jobs" "$only" <<'EOF'
import os, re, shutil, statistics, subprocess, sys, tempfile, time

kvtool, runs, encoder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
batch, jobs, only = int(sys.argv[4]), sys.argv[5], sys.argv[6]
TIME = "/usr/bin/time"  # GNU time, for the peak memory

def clear(outputs):
    """Removes the outputs of a command; a folder comes back empty."""
    for path in outputs:
        if os.path.isdir(path):
            shutil.rmtree(path)
            os.mkdir(path)
        elif os.path.exists(path):
            os.remove(path)

def run_once(argv, outputs):
    """Wall time in seconds and peak resident set in MiB of one run."""
    clear(outputs)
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

def measure(ours, peer, outputs):
    """Median wall times and largest peak resident sets of both commands; the two take turns
    run by run, so that a change in the machine's load falls on both alike."""
    times, peaks = ([], []), [0.0, 0.0]
    for _ in range(runs):
        for side, argv in enumerate((ours, peer)):
            t, m = run_once(argv, outputs)
            times[side].append(t)
            peaks[side] = max(peaks[side], m)
    clear(outputs)
    return (statistics.median(times[0]), peaks[0]), (statistics.median(times[1]), peaks[1])

def megapixels(name):
    with open(name + ".ppm", "rb") as f:
        header = f.read(64).split()  # P6, width, height, 255
    mp = int(header[1]) * int(header[2]) / 1e6
    return ("%.0f MP" if mp >= 10 else "%.1f MP") % mp

pictures = [p for p in ("pic", "big") if os.path.exists(p + ".ppm")]
K1 = [kvtool, "--quiet", "--threads", "1"]  # one file, one thread
KT = [kvtool, "--quiet"]                    # one file, every processor
cases = []  # (task, kvtool command, peer command, target ratio)
SAMPLINGS = [("4:4:4", "jfif", "1x1"), ("4:2:2", "k_jfif", "2x1")]


def encode_cases(p, threads, prefix, target):
    """kvtool's colour encodes of picture p against cjpeg with the same sampling."""
    for what, kind, sample in SAMPLINGS:
        cases.append(("encode %s %s, %s, vs cjpeg -sample %s" % (what, megapixels(p), threads,
                                                                 sample),
                      prefix + ["compress", "-t", kind, "-q", "50", p + ".tga", "k.jpg"],
                      ["cjpeg", "-quality", "50", "-sample", sample, "-outfile", "c.jpg",
                       p + ".ppm"], target))


for p in pictures:
    mp = megapixels(p)
    encode_cases(p, "1 thread", K1, 0.9)
    cases.append(("encode grey %s, 1 thread, vs cjpeg -grayscale" % mp,
                  K1 + ["compress", "-t", "jfif", "-q", "50", p + "-grey.tga", "k.jpg"],
                  ["cjpeg", "-quality", "50", "-grayscale", "-outfile", "c.jpg",
                   p + "-grey.pgm"], 1.0))
    for what in ("444", "422", "420", "grey"):
        name = "%s:%s:%s" % tuple(what) if what != "grey" else "grey"
        # A grey file to an 8-bit TGA file (its 256 levels), as djpeg writes one; without -b
        # kvtool writes 24 bits, the depth file information gives every JFIF file.
        depth = ["-b", "8"] if what == "grey" else []
        cases.append(("decode %s %s, 1 thread, vs djpeg -targa" % (name, mp),
                      K1 + ["decompress"] + depth + ["%s-%s.jpg" % (p, what), "k.tga"],
                      ["djpeg", "-targa", "-outfile", "d.tga", "%s-%s.jpg" % (p, what)],
                      1.0 if what == "grey" else 0.85))
# One big file with threads, against the peers on their one thread.
p = pictures[-1]
mp = megapixels(p)
encode_cases(p, "threads", KT, 0.5)
for what in ("444", "420"):
    cases.append(("decode %s:%s:%s %s, threads, vs djpeg -targa" % (tuple(what) + (mp,)),
                  KT + ["decompress", "%s-%s.jpg" % (p, what), "k.tga"],
                  ["djpeg", "-targa", "-outfile", "d.tga", "%s-%s.jpg" % (p, what)], 0.5))
# Batches of the first picture's files.
names = ["b%0*d" % (len(str(batch)), i) for i in range(1, batch + 1)]
cases.append(("batch: %d decodes 4:2:0 -j %s vs xargs -P %s djpeg" % (batch, jobs, jobs),
              KT + ["decompress", "-j", jobs, "-d", "out"] + ["batch/%s.jpg" % n for n in names],
              ["sh", "-c", "cd batch && printf '%%s\\n' *.jpg | "
               "xargs -P %s -I{} djpeg -targa -outfile ../peer/{}.tga {}" % jobs], 0.6))
cases.append(("batch: %d encodes 4:4:4 -j %s vs xargs -P %s cjpeg" % (batch, jobs, jobs),
              KT + ["compress", "-t", "jfif", "-q", "50", "-j", jobs, "-d", "out"] +
              ["batch/%s.tga" % n for n in names],
              ["sh", "-c", "cd batch && printf '%%s\\n' *.ppm | xargs -P %s -I{} "
               "cjpeg -quality 50 -sample 1x1 -outfile ../peer/{}.jpg {}" % jobs], 0.6))
# Whole-picture conversions of the first picture.
cases.append(("TGA -> BMP, %s, vs convert" % megapixels("pic"),
              K1 + ["convert", "pic.tga", "k.bmp"], ["convert", "pic.tga", "m.bmp"], 0.25))
cases.append(("24-bit -> 256-colour GIF, %s, vs convert +dither" % megapixels("pic"),
              K1 + ["convert", "pic.tga", "k.gif"],
              ["convert", "pic.tga", "+dither", "-colors", "256", "m.gif"], 0.5))
# The encoder alone on every sampling, PPM file in, JFIF file out, as cjpeg works.
for p in pictures:
    mp = megapixels(p)
    for ours, peer, what in [("1x1", ["-sample", "1x1"], "4:4:4"),
                             ("2x1", ["-sample", "2x1"], "4:2:2"),
                             ("2x2", ["-sample", "2x2"], "4:2:0"),
                             ("grey", ["-grayscale"], "grey")]:
        cases.append(("codec_encode %s %s vs cjpeg %s" % (what, mp, " ".join(peer)),
                      [encoder, ours, "50", p + ".ppm", "e.jpg"],
                      ["cjpeg", "-quality", "50"] + peer + ["-outfile", "p.jpg", p + ".ppm"],
                      1.0 if ours == "grey" else 0.9))

os.mkdir("out")
os.mkdir("peer")
outputs = ["k.jpg", "c.jpg", "k.tga", "d.tga", "k.bmp", "m.bmp", "k.gif", "m.gif", "e.jpg",
           "p.jpg", "out", "peer"]
print()
print("%d runs each, median times; ratio = ours / peer; memory = peak resident set" % runs)
print()
print("| %-56s | %7s | %7s | %5s | %6s | %8s | %8s |" %
      ("task", "ours s", "peer s", "ratio", "target", "ours MiB", "peer MiB"))
print("|%s|%s|%s|%s|%s|%s|%s|" % ("-" * 58, "-" * 9, "-" * 9, "-" * 7, "-" * 8, "-" * 10, "-" * 10))
missed = 0
for what, ours, peer, target in cases:
    if only and not re.search(only, what):
        continue
    (t_ours, m_ours), (t_peer, m_peer) = measure(ours, peer, outputs)
    ratio = t_ours / t_peer
    mark = "" if ratio <= target else " (over)"
    missed += ratio > target
    print("| %-56s | %7.3f | %7.3f | %5.2f | %6s | %8.1f | %8.1f |%s" %
          (what, t_ours, t_peer, ratio, "%g" % target, m_ours, m_peer, mark), flush=True)
print()
print("all targets met" if not missed else "%d target(s) missed" % missed)
EOF
