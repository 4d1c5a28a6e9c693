#!/usr/bin/env bash
# Checks that two rtf2html builds write the same bytes for the same input:
# the generated editor bodies (1 MB, 10 MB, 10 MB with a picture), the fuzz
# corpus, the test fixtures and the RTF of the converter's examples, and
# random RTF-like inputs built from the converter's own tokens; each under
# code pages 1252 and 1251, read from a file and from standard input. Meant
# for a change that should leave the HTML as it is.
#
# usage: bench/same_html.sh RTF2HTML_A RTF2HTML_B [BODY_MAKER]
#        RANDOM_INPUTS=300 sets how many random inputs are made (seeded, so
#        a run can be repeated); BODY_MAKER is rtf_bench_body (default: the
#        one beside RTF2HTML_A).
set -euo pipefail

(($# >= 2)) || { echo "usage: $0 RTF2HTML_A RTF2HTML_B [BODY_MAKER]" >&2; exit 2; }
a=$1 b=$2
maker=${3:-$(dirname "$a")/rtf_bench_body}
here=$(cd "$(dirname "$0")/.." && pwd)
count=${RANDOM_INPUTS:-300}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
"$maker" 1000000 0 > "$work/in/body-1MB.rtf"
"$maker" 10000000 0 > "$work/in/body-10MB.rtf"
"$maker" 10000000 5000000 > "$work/in/body-10MB+pict5MB.rtf"
cp "$here"/bench/fuzz_corpus/* "$work/in/"
for f in "$here"/tests/portable/rtfhtml/*/*.rtf; do cp "$f" "$work/in/fixture-$(basename "$(dirname "$f")")-$(basename "$f")"; done
# The RTF of each example (see examples.txt for the format).
awk -v dir="$work/in" '
  /^## / { n++; state = "call"; next }
  state == "call" { state = "rtf"; file = sprintf("%s/example-%03d.rtf", dir, n); printf "" > file; first = 1; next }
  state == "rtf" && $0 == "." { state = ""; close(file); next }
  state == "rtf" { gsub("␍", "\r"); gsub("→", "\t"); printf "%s%s", (first ? "" : "\n"), $0 > file; first = 0 }
' "$here/tests/portable/rtfhtml/examples.txt"

# Random inputs: tokens the reader acts upon (and some it must not), nested
# and unclosed groups, escapes of every kind, links with and without their
# address, bytes of the upper half, and long and empty stretches.
python3 - "$work/in" "$count" <<'PY'
import random, sys
out, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261213)
words = [r"\pard", r"\par", r"\qc", r"\qr", r"\b", r"\b0", r"\i", r"\i0", r"\ul", r"\ulnone", r"\fs17", r"\fs20",
         r"\fs28", r"\fs36", r"\fs48", r"\fs72", r"\fs172", r"\fs", r"\line", r"\tab", r"\lquote", r"\rquote",
         r"\ldblquote", r"\rdblquote", r"\emdash", r"\endash", r"\bullet", r"\uc0", r"\uc1", r"\uc2", r"\uc",
         r"\shad", r"\shad0", r"\v", r"\v0", r"\lang1033", r"\sl-240", r"\slmult1", r"\f0", r"\bin", r"\u",
         r"\ulx", r"\pardx", r"\parx"]
escapes = [r"\\", r"\{", r"\}", r"\~", r"\_", r"\-", r"\'e9", r"\'93", r"\'9", r"\'zz", r"\u8364", r"\u-4064",
           r"\u99999", r"\u8220 ?", r"\u8220\'93", r"\u-", "\\"]
text = ["a", "Hello world", " ", "  ", "<", ">", "&", "%", "\"", "#", "\r", "\n", "\r\n", "\t", "}", "{",
        "\xe9", "\x93", "\xff", "\x80", "x" * 200, "", "</b>", "<b>", "</p>", "<p align=\"left\">"]
def link():
    addr = rng.choice(["http://e.org/?a=1", "50%", r"a\'e9b", r"x\u8364 y", "", r"a\\b", "<b>", r"q\}r"])
    pieces = [r"\shad", rng.choice([" link", "", r" \b bold\b0 ", r" \pard\qc x"]), r"\v",
              rng.choice(["#\"" + addr + "\"", "#" + addr, "\"" + addr + "\"", ""]), rng.choice([r"\v0 ", ""])]
    return "".join(pieces)
def piece(depth):
    r = rng.random()
    if r < 0.35: return rng.choice(words) + rng.choice([" ", "", "\r\n", "\n"])
    if r < 0.55: return rng.choice(escapes)
    if r < 0.85: return rng.choice(text)
    if r < 0.92 and depth < 4: return "{" + "".join(piece(depth + 1) for _ in range(rng.randint(0, 6))) + rng.choice(["}", "}", ""])
    return link()
for n in range(count):
    body = "".join(piece(0) for _ in range(rng.randint(0, 120)))
    head = rng.choice(["{\\rtf1\\ansi{\\fonttbl{\\f0 X;}}\r\n", "", "\\pard", "{\\*\\generator x;}"])
    tail = rng.choice(["\\par\r\n}", "}", "", "\\par}", "\\par"])
    with open(f"{out}/random-{n:04d}.rtf", "w", encoding="latin-1", newline="") as f:
        f.write(head + body + tail)
PY

inputs=0 differ=0
for f in "$work"/in/*; do
  inputs=$((inputs + 1))
  for cp in 1252 1251; do
    ra=0 rb=0
    "$a" --codepage "$cp" "$f" > "$work/a.html" || ra=$?
    "$b" --codepage "$cp" "$f" > "$work/b.html" || rb=$?
    "$a" --codepage "$cp" < "$f" > "$work/a-stdin.html" || true
    "$b" --codepage "$cp" < "$f" > "$work/b-stdin.html" || true
    if [[ $ra != "$rb" ]] || ! cmp -s "$work/a.html" "$work/b.html" || ! cmp -s "$work/a-stdin.html" "$work/b-stdin.html" ||
       ! cmp -s "$work/a.html" "$work/a-stdin.html"; then
      differ=$((differ + 1))
      echo "differs: $(basename "$f") (code page $cp)"
    fi
  done
done
echo "$inputs inputs, 2 code pages each, from a file and from standard input: $differ differ"
((differ == 0))
