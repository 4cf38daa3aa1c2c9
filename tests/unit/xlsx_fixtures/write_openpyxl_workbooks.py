"""Writes the workbooks that the reader's tests compare against, with a second, independent writer.

Usage: write_openpyxl_workbooks.py OUTPUT_FOLDER
Writes dates_1900.xlsx, dates_1904.xlsx (same content, the two date systems) and iso_dates.xlsx
(dates stored as ISO 8601 text cells).
"""
import datetime
import os
import sys

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904


def fill(workbook):
    first = workbook.active
    first.title = "Second"
    events = workbook.create_sheet("2023-03-15_12-30-00_UTC")
    workbook.create_sheet("readme", 0)
    workbook.move_sheet("Second", offset=1)  # created first, yet last in workbook order

    events["A1"] = "Station"
    events["B1"] = " Duration Magnitude "
    events["C1"] = "Date"
    events["D1"] = "Flag"
    events["E1"] = "Sum"
    events["A2"] = "ARCO"
    events["B2"] = 4.2
    events["C2"] = datetime.datetime(2023, 3, 15, 12, 30, 45)
    events["C2"].number_format = "yyyy-mm-dd hh:mm:ss"
    events["D2"] = True
    events["E2"] = "=B2*2"  # written without a cached result
    events["C3"] = datetime.date(1904, 1, 1)
    events["C3"].number_format = "dd/mm/yyyy"
    events["C4"] = datetime.datetime(1905, 6, 1, 6, 0)
    events["C4"].number_format = "[$-409]d-mmm-yy h:mm AM/PM"
    events["B7"] = "  4.5  "  # rows 5 and 6 are not stored
    events["AA7"] = -1.5e-7

    workbook["readme"]["A3"] = "Catalogue of the largest events"  # rows 1 and 2 are not stored


def main():
    folder = sys.argv[1]
    for name, epoch, iso in (("dates_1900.xlsx", None, False), ("dates_1904.xlsx", CALENDAR_MAC_1904, False),
                             ("iso_dates.xlsx", None, True)):
        workbook = openpyxl.Workbook(iso_dates=iso)
        if epoch is not None:
            workbook.epoch = epoch
        fill(workbook)
        workbook.save(os.path.join(folder, name))


if __name__ == "__main__":
    main()
