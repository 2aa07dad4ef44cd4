#!/usr/bin/python3
"""How plux does on a collection of real-world Targa and Sun raster files.

    collection_report.py --plux PATH --dir DIR --out FILE.md [-j N] [--quick]
                         [--csv FILE.csv] [--reps N] [--work DIR]

For every .tga/.ras file under DIR (bench/collection.sh builds one): its kind
from its own header bytes; whether ImageMagick decodes it (files it cannot
decode are "damaged" and reported apart); plux c and plux cx, each restored by
plux e and compared byte for byte with the source; and the peers on the same
pixels: the file converted to PNG by ImageMagick (alpha kept when the file has
it) then optipng -o2, and cjxl -d 0 -e 7 of that PNG. Writes a Markdown report
(a table per kind, per trait and per origin, the refused and inexact files with
plux's message) and a CSV of per-file figures beside it.

Run-length files that plux accepts are also timed against the same pixels as
an uncompressed Targa (24-bit for colour, 8-bit for grey and colour-mapped
files), written by ImageMagick: plux c's CPU time on each, best of --reps.

A bad file never stops the run: whatever happens to it is recorded.
"""
import argparse
import collections
import concurrent.futures
import csv
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import imgheader  # noqa: E402

CONVERT = "/usr/bin/convert"   # /usr/local/bin/convert may be a stand-in
IDENTIFY = "/usr/bin/identify"
TIMEOUT = 120                  # seconds for one command (the largest file takes ~2 s): a hang is recorded


def run(cmd, cwd, timeout=TIMEOUT):
    """Runs cmd; returns (exit status, output, wall seconds)."""
    start = time.monotonic()
    try:
        p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL)
    except OSError as e:
        return 127, str(e), 0.0
    try:
        out, _ = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        out, _ = p.communicate()
        return -999, (out or b"").decode("utf-8", "replace") + "\n(timed out)", time.monotonic() - start
    return p.returncode, out.decode("utf-8", "replace"), time.monotonic() - start


def run_timed(cmd, cwd):
    """Runs cmd, output discarded; returns (exit status, user + system CPU seconds of that
    process alone). wait4 gives one child's own times, unlike the children totals that
    every worker thread adds to."""
    try:
        p = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    except OSError:
        return 127, 0.0
    _, status, ru = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)   # reaped here: Popen must not wait again
    return p.returncode, ru.ru_utime + ru.ru_stime


def last_message(out):
    """plux's last printed line that says something (the progress bar is not printed to a pipe)."""
    lines = [ln.strip() for ln in out.replace("\r", "\n").splitlines() if ln.strip()]
    return lines[-1] if lines else ""


def is_run_length(h):
    return (h["format"] == "tga" and h["type"] in (9, 10, 11)) or \
           (h["format"] == "ras" and h["type"] == 2)


def has_alpha(h):
    if h["format"] == "tga":
        return h["alpha_bits"] > 0 and h["depth"] in (16, 32) or (h["type"] in (3, 11) and h["depth"] == 16)
    return h["format"] == "ras" and h["depth"] == 32


def baseline_kind(h):
    """How the uncompressed twin of a run-length file is written (ImageMagick options)."""
    mapped = (h["format"] == "tga" and h["type"] == 9) or (h["format"] == "ras" and h["depth"] == 8)
    grey = h["format"] == "tga" and h["type"] == 11
    if grey:
        return ["-type", "Grayscale"]
    if mapped:
        return ["-type", "Palette"]
    return ["-type", "TrueColor"]


def without_path(msg, path):
    """plux names the input file in some messages: take it out, so equal faults group."""
    return msg.replace(path, "FILE")


def plux_round(plux, mode, src, work, ext):
    """plux c/cx of src, then plux e; returns dict of figures for this mode."""
    r = {f"{mode}_rc": "", f"{mode}_accepted": 0, f"{mode}_exact": 0, f"{mode}_size": "",
         f"{mode}_wall": "", f"{mode}_msg": ""}
    coded = os.path.join(work, f"{mode}.plx")
    rc, out, wall = run([plux, mode, src, coded], work)
    r[f"{mode}_rc"] = rc
    r[f"{mode}_wall"] = f"{wall:.4f}"
    if rc != 0 or not os.path.isfile(coded):
        r[f"{mode}_msg"] = without_path(last_message(out), src) or f"exit status {rc}"
        return r
    r[f"{mode}_accepted"] = 1
    r[f"{mode}_size"] = os.path.getsize(coded)
    restored = os.path.join(work, f"{mode}.restored{ext}")
    rc, out, _ = run([plux, "e", coded, restored], work)
    if rc != 0 or not os.path.isfile(restored):
        r[f"{mode}_msg"] = "restore failed: " + (without_path(last_message(out), restored) or f"exit status {rc}")
    elif subprocess.run(["cmp", "-s", src, restored]).returncode != 0:
        r[f"{mode}_msg"] = "restored file differs from the source"
    else:
        r[f"{mode}_exact"] = 1
    for f in (coded, restored):
        if os.path.exists(f):
            os.remove(f)
    return r


def measure(path, args, root):
    h = imgheader.read_header(path)
    row = {"file": os.path.relpath(path, root), "origin": origin_of(os.path.relpath(path, root)),
           "format": h["format"], "kind": h["kind"],
           "traits": "; ".join(imgheader.features(h)) if h["format"] != "unknown" else "",
           "colour_map": imgheader.colour_map(h) if h["format"] != "unknown" else "",
           "width": h.get("width", ""), "height": h.get("height", ""), "bytes": h["size"],
           "damaged": 0, "im_msg": "", "png_size": "", "jxl_size": "",
           "rle_cpu": "", "base_cpu": "", "same_cpu": ""}
    work = tempfile.mkdtemp(prefix="f.", dir=args.work)
    try:
        ext = os.path.splitext(path)[1]
        # ImageMagick's verdict: identify, and the PNG conversion the peers start from
        rc, out, _ = run([IDENTIFY, path], work)
        png = os.path.join(work, "x.png")
        if rc == 0:
            rc, out, _ = run([CONVERT, path, "-strip", "png:" + png], work)
        if rc != 0 or not os.path.isfile(png):
            row["damaged"] = 1
            row["im_msg"] = without_path(without_path(last_message(out), path), png) or f"exit status {rc}"
        for mode in ("c", "cx"):
            row.update(plux_round(args.plux, mode, path, work, ext))
        if not row["damaged"]:
            rc, _, _ = run(["optipng", "-quiet", "-o2", png], work)
            if rc == 0:
                row["png_size"] = os.path.getsize(png)
            jxl = os.path.join(work, "x.jxl")
            rc, _, _ = run(["cjxl", "-d", "0", "-e", "7", "--num_threads=0", "--quiet", png, jxl], work)
            if rc == 0 and os.path.isfile(jxl):
                row["jxl_size"] = os.path.getsize(jxl)
        if not row["damaged"] and row["c_accepted"] and h["format"] != "unknown" and is_run_length(h):
            time_run_length(row, h, path, args, work)
    except Exception as e:  # a bad file never stops the run
        row["c_msg"] = row.get("c_msg") or f"benchmark error: {e}"
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return row


def time_run_length(row, h, path, args, work):
    """plux c CPU time on a run-length file against two uncompressed twins written by
    ImageMagick: the same pixels as a 24-bit (or 8-bit grey / mapped) Targa, alpha dropped;
    and the file itself uncompressed, alpha kept (the same as the first when it has none)."""
    def best(src):
        t = None
        for _ in range(args.reps):
            rc, cpu = run_timed([args.plux, "c", src, os.path.join(work, "t.plx")], work)
            if rc != 0:
                return None
            t = cpu if t is None else min(t, cpu)
        return t

    a = best(path)
    if a is None:
        return
    row["rle_cpu"] = f"{a:.4f}"
    twins = {"base": [CONVERT, path, "-alpha", "off"] + baseline_kind(h)}
    if has_alpha(h):
        twins["same"] = [CONVERT, path]
    for name, cmd in twins.items():
        twin = os.path.join(work, name + ".tga")
        rc, _, _ = run(cmd + ["-compress", "None", "tga:" + twin], work)
        b = best(twin) if rc == 0 else None
        if b:
            row[f"{name}_cpu"] = f"{b:.4f}"
    if "same" not in twins:
        row["same_cpu"] = row["base_cpu"]


def origin_of(rel):
    parts = rel.split(os.sep)
    if len(parts) >= 2 and parts[0] in ("pkg", "made"):
        return f"{parts[0]}/{parts[1]}"
    return parts[0]


def find_files(root):
    out = []
    for base, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in ("debs", "src") and not d.startswith(("unpack.", "netpbm.")))
        for name in sorted(files):
            if name.lower().endswith((".tga", ".ras")):
                out.append(os.path.join(base, name))
    return out


def quick_sample(files, n=40):
    """About n files, spread over the kinds: round robin over kinds, hash order within each."""
    by_kind = collections.defaultdict(list)
    for f in files:
        by_kind[imgheader.read_header(f)["kind"]].append(f)
    for k in by_kind:
        by_kind[k].sort(key=lambda p: hashlib.sha1(os.path.basename(p).encode()).hexdigest())
    picked, i = [], 0
    while len(picked) < n and any(i < len(v) for v in by_kind.values()):
        for k in sorted(by_kind):
            if i < len(by_kind[k]) and len(picked) < n:
                picked.append(by_kind[k][i])
        i += 1
    return sorted(picked)


# ---------------------------------------------------------------- report
def ratio(a, b):
    return f"{a / b:.3f}" if b else "–"


def group_line(name, rows):
    n = len(rows)
    acc = sum(1 for r in rows if r["c_accepted"])
    acc_x = sum(1 for r in rows if r["cx_accepted"])
    exact = sum(1 for r in rows if r["c_exact"] and r["cx_exact"])
    src = sum(int(r["bytes"]) for r in rows)
    cp = [r for r in rows if r["c_exact"] and r["png_size"] != ""]
    cj = [r for r in rows if r["cx_exact"] and r["jxl_size"] != ""]
    c_png = ratio(sum(r["c_size"] for r in cp), sum(r["png_size"] for r in cp))
    cx_jxl = ratio(sum(r["cx_size"] for r in cj), sum(r["jxl_size"] for r in cj))
    c_jxl = ratio(sum(r["c_size"] for r in cp if r["jxl_size"] != ""),
                  sum(r["jxl_size"] for r in cp if r["jxl_size"] != ""))
    png_src = ratio(sum(r["png_size"] for r in rows if r["png_size"] != ""),
                    sum(int(r["bytes"]) for r in rows if r["png_size"] != ""))
    def time_ratio(twin):
        timed = [r for r in rows if r["rle_cpu"] != "" and r.get(twin, "") != ""]
        return ratio(sum(float(r["rle_cpu"]) for r in timed), sum(float(r[twin]) for r in timed)) if timed else "–"
    t = f"{time_ratio('base_cpu')} | {time_ratio('same_cpu')}"
    acc_s = f"{acc}" if acc == acc_x else f"{acc} (cx {acc_x})"
    return f"| {name} | {n} | {acc_s} | {exact} | {src} | {png_src} | {c_png} | {cx_jxl} | {c_jxl} | {t} |"


HEAD = ("| {0} | files | accepted | exact | source bytes | PNG / source | plux c / PNG | plux cx / JXL "
        "| plux c / JXL | run-length time / 24-bit | run-length time / uncompressed |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")


def natural(text):
    """Sort key that orders "type 2" before "type 10"."""
    return [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", text)]


def table(title, key_rows, rows_all):
    out = [HEAD.format(title)]
    for k in sorted(key_rows, key=natural):
        out.append(group_line(k, key_rows[k]))
    out.append(group_line("**all**", rows_all))
    return "\n".join(out)


def write_report(rows, args, elapsed, files_total):
    good = [r for r in rows if not r["damaged"]]
    bad = [r for r in rows if r["damaged"]]
    by_kind = collections.defaultdict(list)
    by_trait = collections.defaultdict(list)
    by_origin = collections.defaultdict(list)
    for r in good:
        by_kind[r["kind"]].append(r)
        by_origin[r["origin"]].append(r)
        for t in filter(None, r["traits"].split("; ")):
            by_trait[t].append(r)
    c_wall = sum(float(r["c_wall"]) for r in rows if r["c_wall"] != "")
    c_bytes = sum(int(r["bytes"]) for r in rows if r["c_accepted"])
    c_wall_acc = sum(float(r["c_wall"]) for r in rows if r["c_accepted"])
    L = []
    L.append(f"# plux on a collection of real-world Targa and Sun raster files\n")
    L.append(f"{len(rows)} files{' (quick sample of ' + str(files_total) + ')' if args.quick else ''} "
             f"under {os.path.basename(os.path.abspath(args.dir))}/; {len(bad)} of them damaged "
             f"(ImageMagick cannot decode them), reported apart.\n")
    L.append("## By kind (from the header)\n")
    L.append(table("kind", by_kind, good))
    L.append("")
    L.append("**accepted**: `plux c` exit 0 (when `plux cx` accepts a different number, it is in brackets). "
             "**exact**: both `plux c` and `plux cx` files restore byte for byte (`plux e`, `cmp`). "
             "**PNG / source**: optipng -o2 of ImageMagick's PNG of the file, against the source bytes. "
             "**plux c / PNG**, **plux cx / JXL**, **plux c / JXL**: total bytes over total bytes, on the "
             "files that mode restored exactly (JXL: cjxl -d 0 -e 7 of that PNG). "
             "**run-length time / 24-bit**: plux c CPU time (user + system) on the run-length files it "
             "accepts, over its time on the same pixels as an uncompressed Targa written by ImageMagick "
             "(24-bit colour, or 8-bit grey or mapped; alpha dropped); **/ uncompressed**: the same over "
             "the file itself uncompressed by ImageMagick, alpha kept (equal to the first for files "
             f"without alpha); best of {args.reps} runs, totals over totals; – where none was accepted.\n")
    L.append("## By trait\n")
    L.append("A file counts under every trait it has.\n")
    L.append(table("trait", by_trait, good))
    L.append("")
    L.append("## By origin\n")
    L.append(table("origin", by_origin, good))
    L.append("")
    L.append("## Time\n")
    L.append(f"- whole run: {elapsed:.0f} s wall, -j {args.jobs}")
    L.append(f"- plux c encode, all files: {c_wall:.1f} s wall in total (each process alone, several at once); "
             f"on the {sum(1 for r in rows if r['c_accepted'])} accepted files {c_wall_acc:.1f} s for "
             f"{c_bytes} source bytes")
    L.append("")
    refused = [r for r in good if not (r["c_exact"] and r["cx_exact"])]
    msgs = collections.Counter()
    for r in refused:
        msgs[r["c_msg"] or r["cx_msg"]] += 1
    L.append(f"## Refused or inexact ({len(refused)} files)\n")
    L.append("| plux's message | files |\n|---|---:|")
    for m, n in msgs.most_common():
        L.append(f"| {m} | {n} |")
    L.append("")
    L.append("<details><summary>every file</summary>\n")
    L.append("| file | kind | plux c | plux cx |\n|---|---|---|---|")
    for r in refused:
        L.append(f"| {r['file']} | {r['kind']} | {r['c_msg'] or 'exact'} | {r['cx_msg'] or 'exact'} |")
    L.append("\n</details>\n")
    L.append(f"## Damaged files ({len(bad)})\n")
    L.append("| file | kind | ImageMagick | plux c | plux cx |\n|---|---|---|---|---|")
    for r in bad:
        c = r["c_msg"] or ("accepted, exact" if r["c_exact"] else "accepted")
        cx = r["cx_msg"] or ("accepted, exact" if r["cx_exact"] else "accepted")
        L.append(f"| {r['file']} | {r['kind']} | {r['im_msg'].replace('|', '/')} | {c} | {cx} |")
    L.append("")
    L.append("## Conditions\n")
    L.append(f"- plux: {args.label or args.plux}")
    L.append(f"- date: {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; machine: {cpu_name()}, "
             f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f} at the end")
    peers = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Version}, ",
                            "imagemagick", "optipng", "libjxl-tools"], capture_output=True, text=True).stdout
    L.append(f"- peers: {peers.rstrip(', ')}")
    L.append(f"- per-file figures: {os.path.basename(args.csv)}")
    with open(args.out, "w") as f:
        f.write("\n".join(L) + "\n")


def cpu_name():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "?"


FIELDS = ["file", "origin", "format", "kind", "traits", "colour_map", "width", "height", "bytes", "damaged", "im_msg",
          "c_rc", "c_accepted", "c_exact", "c_size", "c_wall", "c_msg",
          "cx_rc", "cx_accepted", "cx_exact", "cx_size", "cx_wall", "cx_msg",
          "png_size", "jxl_size", "rle_cpu", "base_cpu", "same_cpu"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--plux", required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--csv", help="per-file figures (default: OUT with .csv)")
    ap.add_argument("-j", "--jobs", type=int, default=8)
    ap.add_argument("--quick", action="store_true", help="about 40 files spread over the kinds")
    ap.add_argument("--reps", type=int, default=3, help="timed runs of plux c per run-length file")
    ap.add_argument("--work", help="scratch folder (default: a temporary one)")
    ap.add_argument("--label", help="how the report names plux (default: its path)")
    args = ap.parse_args()
    args.plux = os.path.abspath(args.plux)
    args.csv = args.csv or os.path.splitext(args.out)[0] + ".csv"
    for f in (args.out, args.csv):
        os.makedirs(os.path.dirname(os.path.abspath(f)), exist_ok=True)
    if not os.access(args.plux, os.X_OK):
        sys.exit(f"collection_report: {args.plux} is not an executable")
    root = os.path.abspath(args.dir)
    files = find_files(root)
    if not files:
        sys.exit(f"collection_report: no .tga/.ras files under {root} (run bench/collection.sh)")
    total = len(files)
    if args.quick:
        files = quick_sample(files)
    own_work = args.work is None
    args.work = tempfile.mkdtemp(prefix="collection.") if own_work else os.path.abspath(args.work)
    os.makedirs(args.work, exist_ok=True)
    start = time.monotonic()
    rows = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futs = {pool.submit(measure, f, args, root): f for f in files}
        for i, fut in enumerate(concurrent.futures.as_completed(futs), 1):
            rows.append(fut.result())
            if i % 25 == 0 or i == len(files):
                print(f"{i}/{len(files)} files, {time.monotonic() - start:.0f} s", file=sys.stderr)
    elapsed = time.monotonic() - start
    rows.sort(key=lambda r: r["file"])
    with open(args.csv, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=FIELDS)
        w.writeheader()
        for r in rows:
            w.writerow({k: r.get(k, "") for k in FIELDS})
    write_report(rows, args, elapsed, total)
    if own_work:
        shutil.rmtree(args.work, ignore_errors=True)
    print(f"wrote {args.out} and {args.csv} ({len(rows)} files, {elapsed:.0f} s)", file=sys.stderr)


if __name__ == "__main__":
    main()
