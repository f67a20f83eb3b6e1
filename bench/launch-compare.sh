#!/bin/bash
# launch-compare.sh - Velleaf beside Evince and the web view's own floor, from the screen.
#
#   bench/launch-compare.sh [-T launch-timing-dir] [-b velleaf-binary] [-n runs] [-o outdir]
#                           [-t timeout-ms] [-x viewer]... [-s] [-c name=binary]... [-p file.pdf]...
#
# Runs the launch-timing harness (run.sh: Xvfb 1600x1200 + openbox, a fresh process per run,
# every viewer in the same round-robin) for:
#   evince, evince-reopen     Evince; the reopening is started at the saved page (-p)
#   floor                     WebKitGTK's MiniBrowser showing a static page-like HTML file
#   floor-sw                  the same with the software-rendering settings that are fastest
#                             on a machine without a GPU (cairo GSK, no DMA-BUF, CPU Skia)
#   velleaf                   first opening: no reading data, no web view data or cache
#   velleaf-reopen            reopening: same HOME, the book in the data file at a saved page
#                             and in the recent list, its view kept by a reading before the
#                             timed runs (on a display of its own), then as the last run left
#                             them (the web view's data and cache)
#   velleaf-sw, velleaf-gl    with -s, first openings both ways: the floor-sw settings given from
#                             outside, and GTK's GL renderer named from outside (GSK_RENDERER=gl),
#                             to see what each rendering path costs on this machine
#   velleaf-NAME,             with -c NAME=BINARY, first openings and reopenings of another
#   velleaf-reopen-NAME       Velleaf build in the same round-robin (for example the build before
#                             a change, or one packing PDF.js's modern build)
# and prints first-page time and PSS per viewer and PDF with the ratios: first openings to the
# faster floor and to Evince, reopenings to Evince's reopening. Compare ratios within one run
# only; absolute times on a shared machine say little.
#
# -T defaults to ../shared/tools/launch-timing beside the repository. -x leaves a viewer out.
# -t gives each run longer than the harness's 30 s before it counts as no page (a heavily
# loaded machine needs it): the harness is then run from a copy in the output folder with
# only that limit changed. Needs evince (installed here with apt-get when missing) and
# pdfinfo (poppler-utils).
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
LT=$root/../shared/tools/launch-timing
VELLEAF=$root/build/velleaf
RUNS=3
OUT=
GL_TOO=0
TIMEOUT=
PDFS=()
LEAVE_OUT=()
OTHERS=()
while getopts "T:b:c:n:o:p:t:x:sh" opt; do
  case $opt in
    T) LT=$OPTARG ;;
    b) VELLEAF=$OPTARG ;;
    c) OTHERS+=("$OPTARG") ;;
    n) RUNS=$OPTARG ;;
    o) OUT=$OPTARG ;;
    p) PDFS+=("$(realpath "$OPTARG")") ;;
    s) GL_TOO=1 ;;
    t) TIMEOUT=$OPTARG ;;
    x) LEAVE_OUT+=("$OPTARG") ;;
    *) sed -n '2,30p' "$0"; exit 2 ;;
  esac
done
[ -x "$LT/run.sh" ] || { echo "launch-compare: no run.sh in $LT (give the harness with -T)" >&2; exit 2; }
[ -x "$VELLEAF" ] || { echo "launch-compare: no Velleaf binary at $VELLEAF (scripts/build.sh, or -b)" >&2; exit 2; }
[ ${#PDFS[@]} -gt 0 ] || { echo "launch-compare: name at least one PDF with -p" >&2; exit 2; }
VELLEAF=$(realpath "$VELLEAF")

need() {   # command package
  command -v "$1" >/dev/null && return
  local sudo=; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y --no-install-recommends "$2" >/dev/null || { echo "cannot install $2" >&2; exit 1; }
}
need evince evince
need pdfinfo poppler-utils

[ -n "$OUT" ] || OUT=$(mktemp -d "${TMPDIR:-/tmp}/launch-compare.XXXXXX")
mkdir -p "$OUT"
OUT=$(realpath "$OUT")
MINI=/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser

# The floor: a static page-like document, a white sheet with lines of text on a grey ground.
FLOOR=$OUT/floor.html
{
  echo '<!DOCTYPE html><html><head><meta charset="utf-8"><style>'
  echo 'body{margin:0;background:#ece6d9;display:flex;justify-content:center;padding:24px}'
  echo '.page{background:#fff;width:540px;height:720px;padding:48px 56px;font:15px/1.5 serif;color:#111;overflow:hidden}'
  echo '</style></head><body><div class="page"><h1>Chapter 1</h1>'
  for i in $(seq 14); do
    echo '<p>The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs; how vexingly quick daft zebras jump.</p>'
  done
  echo '</div></body></html>'
} > "$FLOOR"

# The page a reopening returns to: the third, or the last of a shorter book.
cat > "$OUT/reopen-page.sh" <<'EOF'
#!/bin/sh
n=$(pdfinfo "$1" 2>/dev/null | sed -n 's/^Pages: *//p')
[ -n "$n" ] && [ "$n" -lt 3 ] && echo "$n" || echo 3
EOF
# A first opening: nothing stored from earlier runs, neither reading data nor web view data.
cat > "$OUT/velleaf-first.sh" <<EOF
#!/bin/sh
rm -rf "\$XDG_DATA_HOME/Ombrel" "\$XDG_DATA_HOME/velleaf" "\$XDG_CACHE_HOME/velleaf"
exec "$VELLEAF" "\$PDF"
EOF
# A reopening: the book is in the data file at its saved page and heads the recent list, put
# there the first time; after that the data file, the kept views and the web view's own data
# and cache stay as the reader left them when the harness ended it, as they would for a person.
cat > "$OUT/velleaf-reopen.sh" <<EOF
#!/bin/sh
data="\$XDG_DATA_HOME/Ombrel/data.json"
id="\$(basename "\$PDF")|\$(stat -c %s "\$PDF")"
mkdir -p "\$XDG_DATA_HOME/Ombrel"
# A person reopens a book they read before, while its view was kept. The harness ends each run
# as soon as the first page shows, before the page of a first view drawn natively is live and
# can keep anything, so the books were read once beforehand (keep_views below): the first run
# starts from what that reading left.
seed="$OUT/reopen-seed/\$(basename "\$0" .sh)"
if [ ! -e "\$data" ] && [ -e "\$seed/data.json" ]; then
  cp "\$seed/data.json" "\$data"
  mkdir -p "\$XDG_CACHE_HOME/velleaf" "\$HOME/.local/state"
  cp -r "\$seed/views" "\$XDG_CACHE_HOME/velleaf/"
  cp -r "\$seed/state" "\$HOME/.local/state/velleaf"
fi
# Only the first time (a script started each run would be timed with the reader).
grep -qF "\"\$id\"" "\$data" 2>/dev/null || node - "\$data" "\$PDF" "\$("$OUT/reopen-page.sh" "\$PDF")" <<'JS'
const fs = require('fs');
const [file, pdf, page] = process.argv.slice(2);
let data = {};
try { data = JSON.parse(fs.readFileSync(file, 'utf8')); } catch {}
const name = pdf.slice(pdf.lastIndexOf('/') + 1);
const id = name + '|' + fs.statSync(pdf).size;
data.progress ??= {};
data.progress[id] ??= { page: Number(page), zoom: 1, ts: 1 };
data.recents = [{ path: pdf, name, ts: 1 }, ...(data.recents ?? []).filter((e) => e.path !== pdf)];
data.settings ??= {};
data.migrated = true;
fs.writeFileSync(file, JSON.stringify(data));
JS
exec "$VELLEAF" "\$PDF"
EOF
# Other builds to open the same way, each with a first-opening script of its own.
for other in "${OTHERS[@]}"; do
  name=${other%%=*} bin=$(realpath "${other#*=}")
  [ -x "$bin" ] || { echo "launch-compare: no Velleaf binary at $bin (-c $other)" >&2; exit 2; }
  sed "s|^exec \"$VELLEAF\"|exec \"$bin\"|" "$OUT/velleaf-first.sh" > "$OUT/velleaf-first-$name.sh"
  sed "s|^exec \"$VELLEAF\"|exec \"$bin\"|" "$OUT/velleaf-reopen.sh" > "$OUT/velleaf-reopen-$name.sh"
done
chmod +x "$OUT"/*.sh

SW='GSK_RENDERER=cairo WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_SKIA_ENABLE_CPU_RENDERING=1'
viewers=(
  -v "evince=rm -rf \"\$HOME/.local/share/gvfs-metadata\"; exec evince \"\$PDF\""
  -v "evince-reopen=exec evince -p \"\$($OUT/reopen-page.sh \"\$PDF\")\" \"\$PDF\""
  -v "floor=exec $MINI \"file://$FLOOR\""
  -v "floor-sw=exec env $SW $MINI \"file://$FLOOR\""
  -v "velleaf=exec $OUT/velleaf-first.sh"
  -v "velleaf-reopen=exec $OUT/velleaf-reopen.sh"
)
if [ "$GL_TOO" = 1 ]; then
  viewers+=(-v "velleaf-sw=exec env $SW $OUT/velleaf-first.sh"
            -v "velleaf-gl=exec env GSK_RENDERER=gl $OUT/velleaf-first.sh")
fi
for other in "${OTHERS[@]}"; do
  viewers+=(-v "velleaf-${other%%=*}=exec $OUT/velleaf-first-${other%%=*}.sh"
            -v "velleaf-reopen-${other%%=*}=exec $OUT/velleaf-reopen-${other%%=*}.sh")
done
kept=()
for ((i = 1; i < ${#viewers[@]}; i += 2)); do
  name=${viewers[i]%%=*} out=0
  for x in "${LEAVE_OUT[@]}"; do [ "$x" = "$name" ] && out=1; done
  [ "$out" = 1 ] || kept+=(-v "${viewers[i]}")
done
pdf_args=()
for p in "${PDFS[@]}"; do pdf_args+=(-p "$p"); done
runner=$LT/run.sh
if [ -n "$TIMEOUT" ]; then
  runner=$OUT/run-longer.sh
  sed -e "s/^TIMEOUT_MS=.*/TIMEOUT_MS=$TIMEOUT/" -e "s|^here=.*|here=$(realpath "$LT")|" "$LT/run.sh" > "$runner"
  chmod +x "$runner"
fi

# Reads each book once with BINARY on a display of its own like the harness's (same screen, same
# window manager), from the page a reopening returns to, until its view is kept; what that leaves
# (the reading data, the kept views, the host's record of opened books) seeds the reopen script
# NAME.sh.
keep_views() {   # NAME BINARY
  local seed=$OUT/reopen-seed/$1 home=$OUT/reopen-seed/$1-home display= xvfb wm bus pid pdf i
  rm -rf "$seed" "$home"; mkdir -p "$seed" "$home"
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$home/display" 2>/dev/null & xvfb=$!
  for ((i = 0; i < 100; i++)); do display=$(cat "$home/display"); [ -n "$display" ] && break; sleep 0.1; done
  [ -n "$display" ] || { kill "$xvfb"; echo "launch-compare: no display to keep views on" >&2; return; }
  DISPLAY=:$display openbox >/dev/null 2>&1 & wm=$!
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  for pdf in "${PDFS[@]}"; do
    env -i PATH="$PATH" DISPLAY=":$display" LANG=C.UTF-8 HOME="$home" DBUS_SESSION_BUS_ADDRESS="${bus%%$'\n'*}" \
        XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
        XDG_RUNTIME_DIR="$home/run" PDF="$pdf" sh -c "mkdir -p \"\$XDG_RUNTIME_DIR\"; sed '\$d' '$OUT/$1.sh' | sh" >/dev/null 2>&1
    env -i PATH="$PATH" DISPLAY=":$display" LANG=C.UTF-8 HOME="$home" DBUS_SESSION_BUS_ADDRESS="${bus%%$'\n'*}" \
        XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
        XDG_RUNTIME_DIR="$home/run" "$2" "$pdf" >/dev/null 2>&1 & pid=$!
    for ((i = 0; i < 240; i++)); do
      grep -lqF "\"path\":\"$pdf\"" "$home/.cache/velleaf/views/"*.json 2>/dev/null && break
      sleep 0.5
    done
    kill -TERM "$pid"; wait "$pid" 2>/dev/null
  done
  kill "${bus#*$'\n'}" "$wm" "$xvfb" 2>/dev/null; wait "$wm" "$xvfb" 2>/dev/null
  cp "$home/.local/share/Ombrel/data.json" "$seed/data.json" 2>/dev/null
  cp -r "$home/.cache/velleaf/views" "$seed/views" 2>/dev/null
  cp -r "$home/.local/state/velleaf" "$seed/state" 2>/dev/null
  echo "reopen seed $1: $(ls "$seed/views" 2>/dev/null | grep -c png) kept views"
}
keep_views velleaf-reopen "$VELLEAF"
for other in "${OTHERS[@]}"; do keep_views "velleaf-reopen-${other%%=*}" "$(realpath "${other#*=}")"; done

echo "machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$runner" "${kept[@]}" "${pdf_args[@]}" -n "$RUNS" -o "$OUT/lt" 2>"$OUT/runs.log" > "$OUT/summary.txt"
cat "$OUT/summary.txt"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# Medians of first_page_ms and pss per viewer x PDF over the counted runs that reached a page.
awk -F'\t' '
  function median(list,   a, n, i, j, v) {
    n = split(list, a, " "); if (n == 0) return -1;
    for (i = 2; i <= n; i++) { v = a[i]; j = i - 1; while (j > 0 && a[j] + 0 > v + 0) { a[j + 1] = a[j]; j-- } a[j + 1] = v }
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2;
  }
  function ratio(a, b) { return (a > 0 && b > 0) ? sprintf("%.2f", a / b) : "-" }
  NR == 1 || $3 == "warmup" || $7 != "ok" { next }
  { if (!($1 in vseen)) { vseen[$1] = 1; vs[++nv] = $1 }
    if (!($2 in pseen)) { pseen[$2] = 1; ps[++np] = $2 }
    t[$1, $2] = t[$1, $2] " " $5; m[$1, $2] = m[$1, $2] " " int($9 / 1024) }
  END {
    printf "%-18s %-26s %10s %8s %10s %10s %10s %11s\n", "viewer", "pdf", "first page", "PSS MB", "/floor", "/floor-sw", "/evince", "PSS-floor"
    for (b = 1; b <= np; b++) {
      p = ps[b]
      fl = median(t["floor", p]); fs = median(t["floor-sw", p]); ev = median(t["evince", p]); er = median(t["evince-reopen", p])
      fm = median(m["floor", p]); fsm = median(m["floor-sw", p])
      best = (fs > 0 && (fl <= 0 || fs < fl)) ? fs : fl; bestm = (best == fs) ? fsm : fm
      for (a = 1; a <= nv; a++) { v = vs[a]; if (!((v, p) in t)) continue
        ms = median(t[v, p]); mb = median(m[v, p]); reopen = (v ~ /reopen/)
        printf "%-18s %-26s %8d ms %8d %10s %10s %10s %+10d\n", v, p, ms, mb,
          reopen ? "" : ratio(ms, fl), reopen ? "" : ratio(ms, fs), ratio(ms, reopen ? er : ev), mb - bestm }
      print "" }
    print "first page: median ms from launch; ratios of medians; reopenings are compared with evince-reopen."
    print "PSS-floor: PSS less that of the faster floor in this run."
  }' "$OUT/lt/results.tsv" | tee "$OUT/table.txt"
