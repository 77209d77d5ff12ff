# SPDX-License-Identifier: MIT
# Turns the "FIGURE SIDE VALUE" lines of bench/measure into one Markdown table: for each figure the
# program's and the baseline's median with the spread (min-max) over the repetitions, the ratio of
# the medians, the target and whether it is met. Exits 1 when any figure misses its target or was
# not measured, so that a miss fails bench/run rather than passing as one "**no**" in a table.
#
# Each target is judged on the median of the repetitions; the worst repetition is shown in the
# spread and judged only where the target is about the worst case (max<). Target kinds:
# ratio>= / ratio<= compare the ratio of the medians; median< compares the program's median with a
# limit; max< compares the program's worst repetition with a limit; <=baseline compares the
# program's median with the baseline's; ratio<=median< asks both the ratio of the medians and the
# program's median to stay under theirs.

function def(id, label, unit, kind, limit, bound) {
    order[++rows] = id; labels[id] = label; units[id] = unit; kinds[id] = kind; limits[id] = limit; bounds[id] = bound
}

BEGIN {
    def("1.small-1", "1. Receive 32 B, 1 sender", "/s", "ratio>=", 0.9)
    def("1.small-1-loss", "   lost of those", "", "<=baseline", 0)
    def("1.large-1", "1. Receive 1,400 B, 1 sender", "/s", "ratio>=", 0.9)
    def("1.large-1-loss", "   lost of those", "", "<=baseline", 0)
    def("1.small-n", "1. Receive 32 B, overdriven", "/s", "ratio>=", 0.5)
    def("1.small-n-loss", "   lost of those", "", "", 0)
    def("1.large-n", "1. Receive 1,400 B, overdriven", "/s", "ratio>=", 0.5)
    def("1.large-n-loss", "   lost of those", "", "", 0)
    split("small-1 large-1 small-n large-n huge-1", floods, " ")
    split("32 B, 1 sender|1,400 B, 1 sender|32 B, overdriven|1,400 B, overdriven|65,507 B, 1 sender", names, "|")
    for (i = 1; i <= 5; i++) {
        if (floods[i] == "huge-1")
            def("2." floods[i] "-p99", "2. Timer lateness p99, " names[i] " (baseline: bare box of one)", " ms", "ratio<=median<", 1.5, 16)
        else
            def("2." floods[i] "-p99", "2. Timer lateness p99, " names[i], " ms", "median<", 16)
        def("2." floods[i] "-max", "2. Timer lateness max, " names[i], " ms", "max<", 50)
    }
    def("3.run", "3. Display 65,507 B, one run (baseline: bare box)", " ms", "ratio<=", 1.1)
    def("3.run-stock", "   the same text in a stock box", " ms", "", 0)
    def("3.words", "3. Display 65,507 B, words (baseline: bare box)", " ms", "ratio<=", 1.1)
    def("3.words-stock", "   the same text in a stock box", " ms", "", 0)
    def("3.lines", "3. Display 65,507 B, lines (baseline: stock box)", " ms", "ratio<=", 1.1)
    split("run words lines", shapes, " ")
    split("one run|words|lines", shapeNames, "|")
    split("tab arrow wheel", inputs, " ")
    split("Tab out|down arrow|wheel step", inputNames, "|")
    for (i = 1; i <= 3; i++)
        for (j = 1; j <= 3; j++)
            def("3." inputs[j] "-" shapes[i], "3. Input after 65,507 B, " shapeNames[i] ": " inputNames[j], " ms", "ratio<=median<", 1.5, 16)
    def("3.copy-lines", "3. Select-all + copy after 65,507 line breaks (baseline: stock box)", " ms", "median<", 50)
    def("3.key-marks", "3. Key right after a + 10,000 U+0301 (baseline: bare box)", " ms", "ratio<=", 1.5)
    def("3.key-marks-stock", "   the same key in a stock box given the same text", " ms", "", 0)
    def("4.time", "4. Start-up to first frame", " ms", "ratio<=", 1.2)
    def("4.memory", "4. Peak resident memory", " KiB", "ratio<=", 1.1)
    def("4.xlib-time", "   start-up of a bare Xlib window (floor)", " ms", "", 0)
    def("4.xlib-memory", "   memory of a bare Xlib window (floor)", " KiB", "", 0)
    def("5.unfocused-wakeups", "5. Idle wake-ups, unfocused", "", "<=baseline", 0)
    def("5.unfocused-cpu", "5. Idle CPU, unfocused", " ms", "", 0)
    # The caret blinks at the toolkit's pace in both; its wake-ups jitter by a tenth or more.
    def("5.focused-wakeups", "5. Idle wake-ups, field focused", "", "ratio<=", 1.25)
    def("5.focused-cpu", "5. Idle CPU, field focused", " ms", "", 0)
    def("6.send", "6. One click vs close+socket+sendto", " us", "ratio<=", 2)
    def("6.lookups", "6. Files and lookups per click", "", "<=baseline", 0)
    def("7.lookup-p99", "7. Timer lateness p99, 3 s name lookup after a click", " ms", "median<", 16)
    def("7.lookup-max", "7. Timer lateness max, 3 s name lookup after a click", " ms", "max<", 50)
    def("8.follow", "8. Address change to listening on the new address (baseline: the change)", " ms", "median<", 1000)
    def("8.follow-idle", "8. Idle wake-ups after the change (baseline: before it)", "", "<=baseline", 0)
}

$1 == "info" { $1 = ""; info = info $0; next }
NF == 3 { values[$1, $2] = values[$1, $2] " " $3; seen[$1] = 1 }

function sorted(list, out,    n, i, j, t) {
    n = split(list, out, " ")
    for (i = 2; i <= n; i++)
        for (j = i; j > 1 && out[j - 1] + 0 > out[j] + 0; j--) { t = out[j]; out[j] = out[j - 1]; out[j - 1] = t }
    return n
}
function median(list,    a, n) {
    n = sorted(list, a)
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
function worst(list,    a, n) { n = sorted(list, a); return a[n] }
function number(x) {
    if (x >= 10000) return sprintf("%.0f", x)
    if (x >= 100) return sprintf("%.0f", x)
    if (x >= 10) return sprintf("%.1f", x)
    return sprintf("%.2f", x)
}
function cell(list, unit,    a, n) {
    if (list == "") return "-"
    n = sorted(list, a)
    if (n == 1 || a[1] == a[n]) return number(median(list)) unit
    return number(median(list)) unit " (" number(a[1]) "-" number(a[n]) ")"
}

END {
    print "Run:" info
    print ""
    print "| Figure | Program | Baseline | Ratio | Target | Met |"
    print "|---|---|---|---|---|---|"
    for (r = 1; r <= rows; r++) {
        id = order[r]
        if (!(id in seen)) {
            if (kinds[id] != "") missed = missed "  " id ": " labels[id] " (not measured)\n"
            continue
        }
        p = values[id, "program"]; b = values[id, "baseline"]
        ratio = "-"
        if (p != "" && b != "") {
            mb = median(b); mp = median(p)
            ratio = mb != 0 ? sprintf("%.2f", mp / mb) : (mp == 0 ? "1.00" : "inf")
        }
        kind = kinds[id]; limit = limits[id]; target = ""; met = ""
        if (kind == "ratio>=") { target = ">= " limit "x"; met = (ratio != "-" && ratio != "inf" && ratio + 0 >= limit) }
        else if (kind == "ratio<=") { target = "<= " limit "x"; met = (ratio != "-" && ratio != "inf" && ratio + 0 <= limit) }
        else if (kind == "ratio<=median<") {
            target = "<= " limit "x, median < " bounds[id] units[id]
            met = (ratio != "-" && ratio != "inf" && ratio + 0 <= limit && median(p) + 0 < bounds[id])
        }
        else if (kind == "median<") { target = "median < " limit units[id]; met = (median(p) + 0 < limit) }
        else if (kind == "max<") { target = "worst < " limit units[id]; met = (worst(p) + 0 < limit) }
        else if (kind == "<=baseline") { target = "<= baseline"; met = (median(p) + 0 <= median(b) + 0) }
        verdict = kind == "" ? "" : (met ? "yes" : "**no**")
        if (kind != "" && !met) missed = missed "  " id ": " labels[id] "\n"
        printf "| %s | %s | %s | %s | %s | %s |\n", labels[id], cell(p, units[id]), cell(b, units[id]), ratio, target, verdict
    }
    if (missed != "") {
        printf "bench: these figures miss their target:\n%s", missed > "/dev/stderr"
        exit 1
    }
}
