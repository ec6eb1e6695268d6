#!/usr/bin/env python3
"""The same spreadsheet work as xlsx_bench, done with openpyxl, for comparison.

usage: openpyxl_bench.py write|read|read_only FILE ROWS
Prints one line: "<phase> seconds=<s> rows_per_s=<r> peak_mb=<m>".
"""
import datetime
import resource
import sys
import time

import openpyxl
from openpyxl.styles import Alignment, Border, Font, Side

CONDITIONS = ["NE", "OH", "SV", "AR", "RP"]


def row_values(i):
    return [
        "PN-%07d" % i,
        "Part description %d" % (i % 500),
        CONDITIONS[i % 5],
        i % 1000,
        (i % 10000) / 100.0 + 0.25,
        (i * 7) % 3000 / 10.0,
        i,
        (i % 97) * 1.5,
        datetime.datetime(2020, 1, 1) + datetime.timedelta(days=i % 1500),
        datetime.datetime(2021, 6, 1, 8, 30) + datetime.timedelta(hours=i % 5000),
    ]


def write(path, rows):
    wb = openpyxl.Workbook()
    ws = wb.active
    thin = Side(style="thin")
    for c in range(10):
        cell = ws.cell(row=1, column=c + 1, value=c)
        cell.font = Font(bold=True)
        cell.border = Border(left=thin, right=thin, top=thin, bottom=thin)
        cell.alignment = Alignment(horizontal="center", vertical="top")
    for i in range(rows):
        ws.append(row_values(i))
    wb.save(path)


def read(path, read_only):
    wb = openpyxl.load_workbook(path, read_only=read_only, data_only=True)
    n = 0
    for ws in wb.worksheets:
        for row in ws.iter_rows(values_only=True):
            for v in row:
                if v is not None:
                    n += 1
    return n


def main():
    phase, path, rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
    t = time.perf_counter()
    if phase == "write":
        write(path, rows)
    else:
        read(path, phase == "read_only")
    s = time.perf_counter() - t
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print("%s seconds=%.3f rows_per_s=%.0f peak_mb=%.1f" % (phase, s, rows / s, peak))


if __name__ == "__main__":
    main()
