// Debian's python3-openpyxl as an independent reader and writer: it sees what we write, and what
// it writes we read, and save again without touching what we do not change.
#include "XlsxTestUtil.h"
#include "lib/xlsx/Workbook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vx::xlsx;

namespace {

// Prints one JSON object describing the sheet named in the second argument. Cell values carry a
// prefix for their Python type, so the number 7 arrives as "num:7" and cannot be confused with the
// text "7". The bool test has to come before the number test because bool is a subclass of int in
// Python. Picture sizes are stored in EMU, 9525 to a pixel at 96 dpi, and are divided back to
// pixels.
const char* kDumpScript = R"PY(
import json, sys, datetime
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames, "active": wb.active.title}
ws = wb[sys.argv[2]]
cells = {}
for row in ws.iter_rows():
    for c in row:
        v = c.value
        if v is None:
            continue
        if isinstance(v, datetime.datetime):
            v = "dt:" + v.isoformat()
        elif isinstance(v, bool):
            v = "bool:" + str(v)
        elif isinstance(v, (int, float)):
            v = "num:" + repr(v)
        cells[c.coordinate] = v
out["cells"] = cells
out["bold"] = {c.coordinate: c.font.b for row in ws.iter_rows() for c in row if c.font and c.font.b}
out["merges"] = sorted(str(m) for m in ws.merged_cells.ranges)
out["heights"] = {str(k): d.height for k, d in ws.row_dimensions.items() if d.height is not None}
out["hidden_rows"] = sorted(k for k, d in ws.row_dimensions.items() if d.hidden)
out["widths"] = {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}
out["breaks"] = [b.id for b in ws.row_breaks.brk]
out["images"] = [[i.anchor._from.col, i.anchor._from.row, i.anchor.ext.width // 9525, i.anchor.ext.height // 9525] for i in ws._images]
out["freeze"] = ws.freeze_panes
ps = ws.page_setup
out["page"] = [ps.paperSize, ps.orientation, ps.fitToWidth, ps.fitToHeight, ws.sheet_properties.pageSetUpPr.fitToPage]
m = ws.page_margins
out["margins"] = [m.left, m.right, m.top, m.bottom]
out["centered"] = ws.print_options.horizontalCentered
out["links"] = {c.coordinate: c.hyperlink.target for row in ws.iter_rows() for c in row if c.hyperlink}
out["hidden_cols"] = sorted(k for k, d in ws.column_dimensions.items() if d.hidden)
pa = ws.print_area
out["print_area"] = [a.split("!")[-1] for a in (pa if isinstance(pa, (list, tuple)) else ([pa] if pa else []))]
print(json.dumps(out))
)PY";

// Runs the dump script and parses what it prints. A function that returns a value cannot use
// ASSERT, so a failed script is reported by EXPECT and the caller goes on with an empty object,
// whose missing keys then fail its own checks too.
QJsonObject dump(const QString& file, const QString& sheet, const QString& work) {
    const auto r = xlsxtest::python(QString::fromUtf8(kDumpScript), {file, sheet}, work);
    EXPECT_TRUE(r.finished && r.exitCode == 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out).object();
}

TEST(XlsxOpenpyxl, ReadsTheCellsMergesSizesBreaksAndImagesWeWrite) {
    QTemporaryDir dir;
    const QString file = dir.filePath("ours.xlsx");
    {
        Workbook wb;
        // A new workbook already holds one sheet named "Sheet". Renaming it, rather than adding
        // another, keeps "Quote" first in the order checked below.
        wb.renameSheet(QStringLiteral("Sheet"), QStringLiteral("Quote"));
        auto& ws = wb.sheet(QStringLiteral("Quote"));
        Style bold;
        bold.font.bold = true;
        // Styles live in a table of the workbook and a cell refers to one by its index, so the
        // style is registered before the cell that uses it is written.
        const int b = wb.styles().addStyle(bold);
        // The ampersand and angle brackets are markup in XML, so this text arrives intact only if
        // the writer escapes them.
        ws.setValue(1, 1, QStringLiteral("PN-1 & <2>"), b);
        ws.setValue(QStringLiteral("B1"), 7);
        ws.setValue(QStringLiteral("C1"), 12.5);
        ws.setValue(QStringLiteral("D1"), true);
        ws.setValue(QStringLiteral("E1"), QDateTime(QDate(2024, 1, 31), QTime(10, 15), Qt::UTC));
        // Outer spaces are easily lost in XML text; the two in front and the one behind must reach
        // the other reader.
        ws.setValue(QStringLiteral("F1"), QStringLiteral("  spaced "));
        ws.merge(QStringLiteral("A3:C4"));
        ws.merge(QStringLiteral("B46:H46"));
        ws.setRowHeight(2, 31.5);
        ws.setRowHidden(5, true);
        ws.setColumnWidth(1, 25.5);
        ws.setRowBreaks({45, 90});
        // The picture is 60 by 20 pixels but is asked for at 351 by 100. The given size has to
        // win, and the dump must show 351 and 100.
        ws.addImage({xlsxtest::picture(60, 20), {1, 1}, 351, 100, 0, 0, {}});
        // Anchors here count rows and columns from 1 while openpyxl counts from 0 and lists the
        // column first, so row 46, column 6 is expected back as 5, 45.
        ws.addImage({xlsxtest::picture(20, 20, "JPEG"), {46, 6}, 120, 120, 0, 0, {}});
        ws.setHyperlink({{1, 2}, QStringLiteral("https://example.com/x"), {}, {}, {}});
        // The cell given is the first one that scrolls: row 2, column 1 keeps row 1 in place, and
        // openpyxl names the same cell "A2".
        ws.freezePanes(CellRef{2, 1});
        PageSetup p;
        p.paperSize = 9;
        p.orientation = QStringLiteral("portrait");
        p.fitToWidth = 1;
        p.fitToHeight = 0;
        p.fitToPage = true;
        ws.setPageSetup(p);
        ws.setMargins({0.4, 0.4, 0.4, 0.4, 0.3, 0.3});
        ws.setPrintOptions({true, false, false, false});
        ws.setColumnHidden(4, true);
        // The file stores a print area as an absolute reference with the sheet's name in front.
        // The script cuts off everything up to the "!", which leaves $A$1:$H$90 to compare.
        wb.setPrintArea(QStringLiteral("Quote"), parseRange(u"A1:H90"));
        wb.addSheet(QStringLiteral("Other")).setValue(1, 1, 1);
        wb.save(file);
    }
    const QJsonObject o = dump(file, QStringLiteral("Quote"), dir.path());
    EXPECT_EQ(o["sheets"].toArray(), (QJsonArray{"Quote", "Other"}));
    const QJsonObject cells = o["cells"].toObject();
    EXPECT_EQ(cells["A1"].toString(), QStringLiteral("PN-1 & <2>"));
    EXPECT_EQ(cells["B1"].toString(), QStringLiteral("num:7"));
    EXPECT_EQ(cells["C1"].toString(), QStringLiteral("num:12.5"));
    EXPECT_EQ(cells["D1"].toString(), QStringLiteral("bool:True"));
    // The file's date has no time zone, so the UTC time written comes back with the same clock
    // time and no offset.
    EXPECT_EQ(cells["E1"].toString(), QStringLiteral("dt:2024-01-31T10:15:00"));
    EXPECT_EQ(cells["F1"].toString(), QStringLiteral("  spaced "));
    EXPECT_TRUE(o["bold"].toObject()["A1"].toBool());
    EXPECT_EQ(o["merges"].toArray(), (QJsonArray{"A3:C4", "B46:H46"}));
    EXPECT_EQ(o["heights"].toObject()["2"].toDouble(), 31.5);
    EXPECT_EQ(o["hidden_rows"].toArray(), (QJsonArray{5}));
    EXPECT_EQ(o["widths"].toObject()["A"].toDouble(), 25.5);
    EXPECT_EQ(o["breaks"].toArray(), (QJsonArray{45, 90}));
    EXPECT_EQ(o["images"].toArray(), (QJsonArray{QJsonArray{0, 0, 351, 100}, QJsonArray{5, 45, 120, 120}}))
        << QJsonDocument(o["images"].toArray()).toJson().toStdString();
    EXPECT_EQ(o["freeze"].toString(), QStringLiteral("A2"));
    EXPECT_EQ(o["page"].toArray(), (QJsonArray{9, "portrait", 1, 0, true}));
    EXPECT_EQ(o["margins"].toArray(), (QJsonArray{0.4, 0.4, 0.4, 0.4}));
    EXPECT_TRUE(o["centered"].toBool());
    EXPECT_EQ(o["links"].toObject()["B1"].toString(), QStringLiteral("https://example.com/x"));
    EXPECT_EQ(o["hidden_cols"].toArray(), (QJsonArray{"D"}));
    EXPECT_EQ(o["print_area"].toArray(), (QJsonArray{"$A$1:$H$90"}))
        << QJsonDocument(o["print_area"].toArray()).toJson().toStdString();
}

// Builds a template with one of each feature the test looks at afterwards. The first argument is
// the workbook to write, the second the picture to place at F2. Its content, including the
// validation on E1:E10 and the conditional format on B2:B10, ends well above row 20, which matters
// for the rows inserted there later.
const char* kTemplateScript = R"PY(
import sys, datetime
import openpyxl
from openpyxl.comments import Comment
from openpyxl.styles import Font, PatternFill, Border, Side
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.formatting.rule import CellIsRule
from openpyxl.drawing.image import Image
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Template"
ws["A1"] = "Quote"
ws["A1"].font = Font(bold=True, size=16, name="Arial")
ws["B2"] = 42
ws["B2"].fill = PatternFill("solid", fgColor="FFFF00")
thin = Side(style="thin", color="000000")
ws["C3"] = datetime.datetime(2024, 2, 29, 0, 0)
ws["C3"].border = Border(left=thin, right=thin, top=thin, bottom=thin)
ws["D4"] = "=B2*2"
ws["A1"].comment = Comment("Template note", "Tester")
ws.merge_cells("A6:D6")
ws.row_dimensions[6].height = 40
ws.column_dimensions["B"].width = 30
dv = DataValidation(type="list", formula1='"NE,OH,SV"')
ws.add_data_validation(dv)
dv.add("E1:E10")
ws.conditional_formatting.add("B2:B10", CellIsRule(operator="greaterThan", formula=["10"], fill=PatternFill("solid", fgColor="FF0000")))
ws.oddHeader.center.text = "Page &P"
img = Image(sys.argv[2])
ws.add_image(img, "F2")
wb.create_sheet("Second")["A1"] = "two"
wb.save(sys.argv[1])
)PY";

// Reports on the edited template through openpyxl. The comment is tested before its text is read,
// so a lost comment shows up as a null in the JSON and a failed comparison, not as a script that
// stops with an exception.
const char* kCheckScript = R"PY(
import sys, json
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Template"]
print(json.dumps({
  "comment": ws["A1"].comment.text if ws["A1"].comment else None,
  "validations": len(ws.data_validations.dataValidation),
  "conditional": len(list(ws.conditional_formatting)),
  "header": ws.oddHeader.center.text,
  "edited": ws["B9"].value,
  "fill": ws["B2"].fill.fgColor.rgb,
  "images": len(ws._images),
  "merges": [str(m) for m in ws.merged_cells.ranges],
}))
)PY";

// Three stages share one template: read it and save it unchanged, compare that copy part by part,
// then edit it and check that the edit reached just the parts it had to. The later stages open the
// template from disk again, so nothing carries over from the first workbook object.
TEST(XlsxOpenpyxl, TemplateItWritesReadsBackAndSurvivesOurSaves) {
    QTemporaryDir dir;
    const QString tpl = dir.filePath("template.xlsx");
    const QString png = dir.filePath("logo.png");
    {
        // The inner block closes the file when it ends, which flushes the picture to disk before
        // Python opens it.
        QFile f(png);
        f.open(QIODevice::WriteOnly);
        f.write(xlsxtest::picture(50, 30));
    }
    const auto made = xlsxtest::python(QString::fromUtf8(kTemplateScript), {tpl, png}, dir.path());
    ASSERT_TRUE(made.finished && made.exitCode == 0) << made.err.toStdString();

    // Our reader.
    {
        Workbook wb(tpl);
        EXPECT_EQ(wb.sheetNames(), (QStringList{"Template", "Second"}));
        auto& ws = wb.activeSheet();
        EXPECT_EQ(ws.name(), QStringLiteral("Template"));
        EXPECT_EQ(ws.value(1, 1), QVariant(QStringLiteral("Quote")));
        EXPECT_EQ(wb.styles().font(ws.cellStyle(1, 1)).size, 16.0);
        EXPECT_TRUE(wb.styles().font(ws.cellStyle(1, 1)).bold);
        // Whole numbers read back as qlonglong, so the expected value is built with that type.
        EXPECT_EQ(ws.value(2, 2), QVariant(qlonglong(42)));
        EXPECT_EQ(ws.value(3, 3), QVariant(QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC)));
        EXPECT_EQ(wb.styles().border(ws.cellStyle(3, 3)).left.style, QStringLiteral("thin"));
        // The formula is returned without the "=" that the script put in front of it.
        EXPECT_EQ(ws.formula(4, 4), QStringLiteral("B2*2"));
        EXPECT_EQ(ws.mergedRanges().size(), 1);
        EXPECT_EQ(ws.rowHeight(6), 40.0);
        EXPECT_EQ(ws.columnWidth(2), 30.0);
        ASSERT_EQ(ws.images().size(), 1);
        // F2 is row 2, column 6; the anchor lists the row first.
        EXPECT_EQ(ws.images()[0].anchor, (CellRef{2, 6}));
        // The many reads above must not mark anything as changed, or this save would rewrite parts
        // that the comparison below expects to be identical.
        wb.save(dir.filePath("unchanged.xlsx"));
    }
    const auto before = xlsxtest::zipEntries(tpl);
    const auto after = xlsxtest::zipEntries(dir.filePath("unchanged.xlsx"));
    // The loop below walks the template's parts and so would miss an extra one in the saved file;
    // comparing the names first covers both missing and added parts.
    EXPECT_EQ(before.keys(), after.keys());
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value())
            << it.key().toStdString() << " changed by an unchanged save";

    // An edit keeps the comment, validation, conditional format, header, picture and merges.
    {
        Workbook wb(tpl);
        // B9 is empty in the template but lies inside the conditional format's range B2:B10, so
        // the edit touches a cell that other features refer to.
        wb.activeSheet().setValue(9, 2, QStringLiteral("edited"));
        // Row 20 is below all the template's content, so the insertion runs while nothing should
        // move: the merge must still be A6:D6.
        wb.activeSheet().insertRows(20, 2);
        wb.save(dir.filePath("edited.xlsx"));
    }
    const auto edited = xlsxtest::zipEntries(dir.filePath("edited.xlsx"));
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        // openpyxl writes inline strings; our edit adds a shared string table, which the workbook's
        // relationships and the content types must name.
        const bool touched = it.key().contains(QLatin1String("worksheets/sheet1.xml")) ||
                             it.key() == QLatin1String("[Content_Types].xml") ||
                             it.key() == QLatin1String("xl/_rels/workbook.xml.rels");
        if (touched) {
            // The sheet's own XML is expected to differ and is not compared here; the Python check
            // that follows looks at its content. The other two touched parts must mention the new
            // string table.
            if (!it.key().contains(QLatin1String("sheet1"))) {
                EXPECT_TRUE(edited.value(it.key()).contains("sharedStrings")) << it.key().toStdString();
            }
        } else {
            EXPECT_EQ(edited.value(it.key()), it.value())
                << it.key().toStdString() << " changed by an edit elsewhere";
        }
    }
    const auto r =
        xlsxtest::python(QString::fromUtf8(kCheckScript), {dir.filePath("edited.xlsx")}, dir.path());
    ASSERT_TRUE(r.finished && r.exitCode == 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(o["comment"].toString(), QStringLiteral("Template note"));
    EXPECT_EQ(o["validations"].toInt(), 1);
    EXPECT_EQ(o["conditional"].toInt(), 1);
    EXPECT_EQ(o["header"].toString(), QStringLiteral("Page &P"));
    EXPECT_EQ(o["edited"].toString(), QStringLiteral("edited"));
    // The script gave a colour of six digits, and openpyxl puts "00" in front as the alpha value,
    // so FFFF00 is expected as 00FFFF00.
    EXPECT_EQ(o["fill"].toString(), QStringLiteral("00FFFF00"));
    EXPECT_EQ(o["images"].toInt(), 1);
    EXPECT_EQ(o["merges"].toArray(), (QJsonArray{"A6:D6"}));
}

// Maps each sheet's title to its notes, keyed by cell, with text and author as a pair. A sheet
// without notes gives an empty object.
const char* kNotesScript = R"PY(
import sys, json
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {}
for ws in wb.worksheets:
    out[ws.title] = {c.coordinate: [c.comment.text, c.comment.author] for row in ws.iter_rows() for c in row if c.comment}
print(json.dumps(out))
)PY";

// A note is followed through three operations: a row insertion in its own sheet, a copy of one row
// into another workbook, and a copy of the whole sheet into that workbook. openpyxl checks the
// result first, then the library's own reader.
TEST(XlsxOpenpyxl, NotesWeWriteMoveAndCopyAreSeen) {
    QTemporaryDir dir;
    const QString file = dir.filePath("notes.xlsx");
    {
        Workbook tpl;
        auto& t = tpl.activeSheet();
        t.setValue(2, 2, QStringLiteral("price"));
        t.setComment(
            {{2, 2}, QStringLiteral("Net price, <EUR> & \"tax\""), QStringLiteral("Sales"), 108, 59.25});
        t.setComment({{5, 1}, QStringLiteral("moves down"), QStringLiteral("Ops"), 150, 80});
        t.insertRows(3, 2); // the note on row 5 goes to row 7
        Workbook out;
        out.renameSheet(QStringLiteral("Sheet"), QStringLiteral("Target"));
        out.sheet(0).copyRows(t, 2, 1, 10); // the note on B2 comes along to B10
        // The copy is taken after the insertion, so it must carry the second note at its new
        // place, A7, and not at A5.
        out.copySheet(t, QStringLiteral("Whole"));
        out.save(file);
    }
    const auto r = xlsxtest::python(QString::fromUtf8(kNotesScript), {file}, dir.path());
    ASSERT_TRUE(r.finished && r.exitCode == 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(o["Target"].toObject()["B10"].toArray(), (QJsonArray{"Net price, <EUR> & \"tax\"", "Sales"}));
    EXPECT_EQ(o["Whole"].toObject()["A7"].toArray(), (QJsonArray{"moves down", "Ops"}));
    EXPECT_EQ(o["Whole"].toObject()["B2"].toArray(), (QJsonArray{"Net price, <EUR> & \"tax\"", "Sales"}));
    Workbook back(file);
    ASSERT_EQ(back.sheet(QStringLiteral("Whole")).comments().size(), 2);
    // value(0) yields a default note if the list is empty, so a lost note fails the comparison
    // instead of reading past the end. Row 10, column 2 is the cell B10 that the script also
    // reports.
    EXPECT_EQ(back.sheet(QStringLiteral("Target")).comments().value(0).cell, (CellRef{10, 2}));
}

// Writes the template to issue from: a merged title in row 1, headings in row 3, and a row 4 with
// no values where D4 has a number format and borders. Row 2 is left empty. The six column widths
// all differ, so a shifted column would be noticed.
const char* kIssueTemplateScript = R"PY(
import sys
import openpyxl
from openpyxl.styles import Font, PatternFill, Border, Side, Alignment
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Quote"
thin = Side(style="thin", color="FF333333")
ws["A1"] = "QUOTATION"
ws["A1"].font = Font(name="Arial", size=18, bold=True, color="FF1F4E79")
ws.merge_cells("A1:F1")
ws.row_dimensions[1].height = 30
for col, w in zip("ABCDEF", [6, 24, 10, 12, 12, 14]):
    ws.column_dimensions[col].width = w
for c, text in enumerate(["#", "Part number", "Qty", "Price", "Total", "Cond."], start=1):
    cell = ws.cell(row=3, column=c, value=text)
    cell.fill = PatternFill("solid", fgColor="FFDDEBF7")
    cell.border = Border(left=thin, right=thin, top=thin, bottom=thin)
    cell.alignment = Alignment(horizontal="center", vertical="top", wrap_text=True)
    cell.font = Font(italic=True, size=9)
ws["D4"].number_format = "#,##0.00"
ws["D4"].border = Border(left=thin, right=thin, bottom=thin)
ws.row_dimensions[4].height = 18
ws.freeze_panes = "A4"
ws.page_margins.left = 0.25
wb.save(sys.argv[1])
)PY";

// Dumps the look of columns A to F for a list of rows. Cells are keyed by their place in that
// list, not by row number, so D4 in rows 1, 3, 4 and D15 in rows 13, 14, 15 are both "2,4" and the
// blocks can be compared directly. A colour taken from the theme is given as theme index and tint
// instead of an RGB text.
const char* kStyleDumpScript = R"PY(
import sys, json
import openpyxl
def col(c):
    if c is None:
        return None
    return c.rgb if isinstance(c.rgb, str) else ["theme", c.theme, c.tint]
def dump(path, sheet, rows):
    ws = openpyxl.load_workbook(path)[sheet]
    out = {}
    for r in rows:
        for c in range(1, 7):
            cell = ws.cell(row=r, column=c)
            f = cell.font
            out["%d,%d" % (rows.index(r), c)] = [
                cell.value, f.name, f.sz, f.b, f.i, col(f.color),
                cell.fill.fill_type, col(cell.fill.fgColor), cell.border.left.style, cell.border.bottom.style,
                cell.alignment.horizontal, cell.alignment.wrap_text, cell.number_format]
    return {"cells": out, "merges": sorted(str(m) for m in ws.merged_cells.ranges),
            "heights": [ws.row_dimensions[r].height for r in rows],
            "widths": [ws.column_dimensions[c].width for c in "ABCDEF"],
            "freeze": ws.freeze_panes, "left": ws.page_margins.left}
print(json.dumps({"template": dump(sys.argv[1], "Quote", [1, 3, 4]),
                  "issued": dump(sys.argv[2], "New sheet", [1, 3, 4]),
                  "copied": dump(sys.argv[2], "New sheet", [13, 14, 15]),
                  "sheets": openpyxl.load_workbook(sys.argv[2]).sheetnames}))
)PY";

// The way a document sheet is issued: a new workbook whose one sheet is built from template
// rows. What openpyxl sees of the copied cells is what it sees of the template's.
TEST(XlsxOpenpyxl, AnIssuedSheetLooksLikeItsTemplate) {
    QTemporaryDir dir;
    const QString tplPath = dir.filePath("issue.xlsx");
    const auto made = xlsxtest::python(QString::fromUtf8(kIssueTemplateScript), {tplPath}, dir.path());
    ASSERT_TRUE(made.finished && made.exitCode == 0) << made.err.toStdString();
    const QString out = dir.filePath("issued.xlsx");
    {
        Workbook tpl(tplPath);
        const Worksheet& src = tpl.activeSheet();
        Workbook target;
        target.copyThemeFrom(tpl);
        auto& ws = target.addSheet(QStringLiteral("New sheet"));
        // Column widths, the frozen pane and the margins belong to the sheet and not to its rows,
        // so they are brought over apart from the row copies.
        ws.copySettingsFrom(src);
        CopyOptions o;
        // The template uses six columns, A to F, so a limit of seven takes in all of them.
        o.lastColumn = 7;
        // The numbers are the first source row, how many rows, and the row they go to. Rows 1 to 4
        // land on 1 to 4, including the empty row 2.
        ws.copyRows(src, 1, 4, 1, o);  // the header in place
        ws.copyRows(src, 1, 1, 13, o); // and again lower down, as a later page repeats it
        // Source rows 3 and 4 go to 14 and 15, right below the title copied to 13. The empty row 2
        // is left out, which is why rows 13, 14, 15 are compared with the template's 1, 3, 4.
        ws.copyRows(src, 3, 2, 14, o);
        // No style is passed, so D4 has to keep the copied number format and borders. The value is
        // set after the copies, and D15 stays empty like the template's own cell.
        ws.setValue(QStringLiteral("D4"), 12.5);
        target.removeSheet(QStringLiteral("Sheet"));
        target.save(out);
    }
    const auto r = xlsxtest::python(QString::fromUtf8(kStyleDumpScript), {tplPath, out}, dir.path());
    ASSERT_TRUE(r.finished && r.exitCode == 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(o["sheets"].toArray(), (QJsonArray{"New sheet"}));
    const QJsonObject t = o["template"].toObject(), issued = o["issued"].toObject(),
                      copied = o["copied"].toObject();
    // The expected result is the template's dump with one value changed. The key "2,4" is the
    // third listed row, row 4, in column 4, and element 0 of a cell's list is its value. The array
    // is a copy, so it must be stored back after the change.
    QJsonObject expectedIssued = t["cells"].toObject();
    QJsonArray d4 = expectedIssued["2,4"].toArray();
    d4[0] = 12.5; // the one value written
    expectedIssued["2,4"] = d4;
    EXPECT_EQ(issued["cells"].toObject(), expectedIssued)
        << QJsonDocument(issued["cells"].toObject()).toJson().toStdString();
    EXPECT_EQ(copied["cells"].toObject(), t["cells"].toObject()) << "rows copied lower down look the same";
    EXPECT_EQ(issued["heights"].toArray(), t["heights"].toArray());
    EXPECT_EQ(copied["heights"].toArray(), t["heights"].toArray());
    EXPECT_EQ(issued["widths"].toArray(), t["widths"].toArray());
    EXPECT_EQ(issued["freeze"].toString(), QStringLiteral("A4"));
    EXPECT_EQ(issued["left"].toDouble(), 0.25);
    // The script sorts ranges as text, and the digit 3 sorts before the colon, so A13:F13 comes
    // ahead of A1:F1.
    EXPECT_EQ(issued["merges"].toArray(), (QJsonArray{"A13:F13", "A1:F1"}));
}

} // namespace
