#!/usr/bin/python3
"""Dumps an XLSX file as JSON, read back with openpyxl, so the export tests check the file a
spreadsheet program would open rather than trusting the writer.

Usage: xlsx_read.py FILE  ->  {"sheets": [...], "active": name, "sheet": {name: {...}}}
Per sheet: "cells" (by cell name: value "v", openpyxl type "t", number format "fmt", font,
fill, alignment, border), "merged" ranges, column "widths", row "heights", "maxRow", "maxCol".
"""
import json
import sys

import openpyxl
from openpyxl.worksheet.worksheet import Worksheet

# openpyxl replaces the covered cells of a merged range with empty placeholders on reading,
# dropping their own styles; keep them, so the dump shows each cell's style as the file holds it.
Worksheet._clean_merge_range = lambda self, mcr: None


def colour(c):
    if c is None or c.type != "rgb" or c.rgb is None:
        return None
    rgb = str(c.rgb)
    return rgb[-6:].upper()


def side(s):
    if s is None or s.style is None:
        return None
    return {"style": s.style, "colour": colour(s.color)}


def cell_json(cell):
    fill = cell.fill
    return {
        "v": cell.value,
        "t": cell.data_type,
        "fmt": cell.number_format,
        "font": {
            "name": cell.font.name,
            "size": cell.font.sz,
            "bold": bool(cell.font.b),
            "colour": colour(cell.font.color),
        },
        "fill": colour(fill.fgColor) if fill is not None and fill.fill_type == "solid" else None,
        "align": {
            "h": cell.alignment.horizontal,
            "v": cell.alignment.vertical,
            "wrap": bool(cell.alignment.wrap_text),
        },
        "border": {
            "left": side(cell.border.left),
            "right": side(cell.border.right),
            "top": side(cell.border.top),
            "bottom": side(cell.border.bottom),
        },
    }


def sheet_json(ws):
    cells = {}
    for row in ws.iter_rows():
        for cell in row:
            if cell.value is None and not cell.has_style:
                continue
            cells[cell.coordinate] = cell_json(cell)
    widths = {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}
    heights = {str(k): d.height for k, d in ws.row_dimensions.items() if d.height is not None}
    return {
        "cells": cells,
        "merged": sorted(str(r) for r in ws.merged_cells.ranges),
        "widths": widths,
        "heights": heights,
        "maxRow": ws.max_row,
        "maxCol": ws.max_column,
    }


def main():
    wb = openpyxl.load_workbook(sys.argv[1])
    out = {
        "sheets": wb.sheetnames,
        "active": wb.active.title if wb.active is not None else None,
        "sheet": {ws.title: sheet_json(ws) for ws in wb.worksheets},
    }
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
