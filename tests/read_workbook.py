#!/usr/bin/python3
"""Prints a workbook as Morvelt's tests read it back: per sheet, its frozen
cell, its filter's range, its columns' widths, and every cell as its type
and value (openpyxl's reading, the one a spreadsheet makes of the file)."""
import datetime
import json
import sys

import openpyxl


def cell(value, data_type, is_date):
    if value is None:
        return ["empty", ""]
    if is_date:
        # Serial days come back with a microsecond's error: to the millisecond.
        moment = value + datetime.timedelta(microseconds=500)
        moment = moment.replace(microsecond=moment.microsecond // 1000 * 1000)
        return ["time", moment.strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]]
    if data_type == "n":
        return ["number", repr(int(value)) if float(value).is_integer() else repr(round(value, 6))]
    if data_type == "s":
        return ["text", value]
    return [data_type, str(value)]


book = openpyxl.load_workbook(sys.argv[1])
sheets = {}
for sheet in book.worksheets:
    widths = {letter: dimension.width for letter, dimension in sheet.column_dimensions.items()}
    sheets[sheet.title] = {
        "frozen": sheet.freeze_panes,
        "filter": sheet.auto_filter.ref,
        "widths": widths,
        "rows": [[cell(c.value, c.data_type, c.is_date) for c in row] for row in sheet.iter_rows()],
    }
json.dump({"sheets": sheets, "order": book.sheetnames}, sys.stdout, ensure_ascii=False)
