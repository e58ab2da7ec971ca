"""Reads a CSV export (display units), its SI twin and the interpreted text export of the same
record, and checks that every number agrees to the text export's precision.

Usage: compare_csv.py DISPLAY.csv SI.csv INTERPRETED.txt m|ft
Prints "rows N" and exits 0 when all agree; names the first difference and exits 1 otherwise.
"""
import csv
import math
import re
import sys

display_path, si_path, text_path, unit = sys.argv[1:5]
feet = unit == "ft"


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def fail(message):
    print(message)
    sys.exit(1)


display = read_csv(display_path)
si = read_csv(si_path)
lines = open(text_path, encoding="latin-1", newline="").read().split("\r\n")
start = lines.index("*** Interpreted data ***") + 2
columns = re.findall(r"Time|Acc \[G\]|Alt \[(?:m|ft)\]|Dig|ADC\d \[v\]", lines[start])
table = [line.split() for line in lines[start + 1:] if line.strip()]

length = "ft" if feet else "m"
expected_header = ["Time [s]", "Acceleration [G]", "Altitude [%s]" % length, "Velocity [%s/s]" % length,
                   "Digital inputs", "ADC0 [V]"]
if display[0] != expected_header:
    fail("display header %r" % display[0])
expected_si = ["Time [s]", "Acceleration [m/s^2]", "Altitude [m]", "Velocity [m/s]", "Digital inputs", "ADC0 [V]"]
if si[0] != expected_si:
    fail("SI header %r" % si[0])
if len(display) - 1 != len(table) or len(si) != len(display):
    fail("rows: csv %d, si %d, text %d" % (len(display) - 1, len(si) - 1, len(table)))

# Text column -> (CSV column, how close the CSV value must come to the text's rounded one).
match = {
    "Time": ("Time [s]", 0.0005 + 1e-9),
    "Acc [G]": ("Acceleration [G]", 0.05 + 1e-4),
    "Alt [m]": ("Altitude [m]", None),
    "Alt [ft]": ("Altitude [ft]", None),
    "ADC0 [v]": ("ADC0 [V]", 0.0005 + 5e-5),
}
index = {name: i for i, name in enumerate(display[0])}
for row_number, (text_row, row, si_row) in enumerate(zip(table, display[1:], si[1:]), start=1):
    for name, text_value in zip(columns, text_row):
        if name == "Dig":
            if int(text_value, 16) != int(row[index["Digital inputs"]]):
                fail("row %d digital %s %s" % (row_number, text_value, row[index["Digital inputs"]]))
            continue
        column, tolerance = match[name]
        value = float(row[index[column]])
        if name.startswith("Alt"):
            # The text shows (int)(altitude + 0.5), truncated toward zero; the CSV value is the
            # altitude to two decimals.
            if not any(math.trunc(value + d + 0.5) == int(text_value) for d in (-0.005, 0.0, 0.005)):
                fail("row %d %s: csv %s, text %s" % (row_number, name, value, text_value))
            continue
        if abs(value - float(text_value)) > tolerance:
            fail("row %d %s: csv %s, text %s" % (row_number, name, value, text_value))
    # The SI file: the same measurements in metres, m/s and m/s².
    factor = 0.3048 if feet else 1.0
    checks = [(1, 9.80665, 0.001), (2, factor, 0.01), (3, factor, 0.01), (4, 1, 0), (5, 1, 0)]
    for column, scale, tolerance in checks:
        if abs(float(si_row[column]) - float(row[column]) * scale) > tolerance:
            fail("row %d SI column %d: %s against %s" % (row_number, column, si_row[column], row[column]))
    if si_row[0] != row[0]:
        fail("row %d SI time" % row_number)

print("rows %d" % len(table))
