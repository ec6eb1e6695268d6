// Spreadsheet import, first call: hand-written workbooks (the stored texts are exactly what the
// table of cell texts speaks of) read into import rows.
#include "AdapterTestSupport.h"
#include "XlsxTestUtil.h"
#include "adapter/ExcelDB.h"
#include "lib/xlsx/XlsxError.h"
#include "utils/Progress.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using adapter::ExcelDB;
using adapter::ImportRow;

namespace {

// Stands in for the progress display and records what the reader reports: the maximum of each
// show_progress() call and the number of steps. It can also play a user who cancels, by throwing
// from inc_progress() at a chosen step. Counts add up over the object's life, so a test that
// checks the steps of one read gives that read a fresh object.
class CountingProgress : public utils::Progress {
public:
    using utils::Progress::show_progress;
    void show_progress(int max, const QString&, bool) override { maxima << max; }
    void inc_progress() override {
        // The step is counted before the comparison, so abort_at = 1 throws on the very first call
        // and steps then reads 1.
        if (++steps == abort_at)
            throw utils::OperationAborted();
    }
    void finish_progress(const QString&, const QVariant&) override {}
    void complete_progress_save_msg(const QString&) override {}
    void complete_progress_error_save_pdf_msg(const QString&, const QString&) override {}
    void complete_progress_no_excel_in_system(const QString&) override {}
    QList<int> maxima;
    long long steps = 0;
    // steps starts at 0 and only grows, so -1 is never matched and the read runs to its end.
    long long abort_at = -1;
};

struct Sheet {
    QString name;
    QByteArray body; // the <worksheet> content after the namespace
};

// A workbook of inline-string sheets with three date and time formats (styles 1: date, 2:
// date-time, 3: time).
void write_workbook(const QString& path, const QList<Sheet>& sheets) {
    QMap<QString, QByteArray> parts;
    // types, book and rels stay unclosed XML here: the loop adds one entry per sheet to each, and
    // the closing tags are added when the parts are stored.
    QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    QByteArray book =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    // The styles relationship has the id rIdS, which cannot clash with the numbered rId1, rId2 and
    // so on given to the sheets.
    QByteArray rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rIdS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/styles\" Target=\"styles.xml\"/>";
    for (int i = 0; i < sheets.size(); ++i) {
        // One number ties a sheet's entries together. The first sheet gets sheetId 1, relationship
        // rId1 and the part sheet1.xml; if these disagreed, the workbook would point at a missing
        // or wrong sheet.
        const QByteArray n = QByteArray::number(i + 1);
        types +=
            "<Override PartName=\"/xl/worksheets/sheet" + n +
            ".xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        // The name goes into the attribute without escaping, so callers must pass names free of
        // quotes, ampersands and angle brackets.
        book +=
            "<sheet name=\"" + sheets[i].name.toUtf8() + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet" +
                n + ".xml\"/>";
        // The body is inserted untouched, so each test decides whether a dimension element is
        // present and what range it claims, even one that does not fit the cells.
        parts.insert("xl/worksheets/sheet" + n + ".xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                     "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                         sheets[i].body + "</worksheet>");
    }
    parts.insert("[Content_Types].xml", types + "</Types>");
    parts.insert("_rels/.rels",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                 "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                 "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                 "2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    parts.insert("xl/workbook.xml", book + "</sheets></workbook>");
    parts.insert("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
    // A cell's s attribute is a zero-based index into cellXfs, so the order of these xf entries is
    // what gives styles 1 to 3 their meaning. Entry 0 is the general format used by cells without
    // a style.
    parts.insert(
        "xl/styles.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
        "patternType=\"gray125\"/></fill></fills>"
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
        "borderId=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
        "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
        "<xf numFmtId=\"22\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
        "<xf numFmtId=\"21\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
        "</cellXfs></styleSheet>");
    xlsxtest::writeZip(path, parts);
}

// Builds an inline-string cell, which needs no shared strings part. xml:space="preserve" marks the
// blanks in texts such as "  " and " x " as significant. The text is not escaped, so it must
// already be valid XML content.
QByteArray is(const char* ref, const char* text) {
    return QByteArray("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + text +
           "</t></is></c>";
}
// The value is passed as text, not as a number, so that the exact stored spelling, such as "12.0"
// or "1E16", reaches the file. Style 0 leaves out the s attribute.
QByteArray num(const char* ref, const char* v, int style = 0) {
    return QByteArray("<c r=\"") + ref + "\"" +
           (style ? " s=\"" + QByteArray::number(style) + "\"" : QByteArray()) + "><v>" + v + "</v></c>";
}

QStringList cells_of(const ImportRow& r) {
    return r.cells;
}

} // namespace

TEST(ImportRead, CellTextsOfEveryKind) {
    QTemporaryDir dir;
    const QString path = dir.filePath("parts.xlsx");
    // Row 1 covers number spellings, row 2 dates and times, row 3 booleans, errors, blanks and
    // formulas with stored results. Row 4 is present but empty, and row 5 holds a merged range and
    // a far column.
    QByteArray body =
        "<dimension ref=\"A1:AD5\"/><sheetData><row r=\"1\">" + num("A1", "5") + num("B1", "-12") +
        num("C1", "5.5") + num("D1", "12.0") + num("E1", "0.001") + num("F1", "0.00001") + num("G1", "1E16") +
        num("H1", "1.5E+20") + "</row><row r=\"2\">" + num("A2", "45322", 1) + num("B2", "45322.5", 2) +
        num("C2", "0.4375", 3) + num("D2", "45322.0000173611", 2) +
        "</row><row r=\"3\"><c r=\"A3\" t=\"b\"><v>1</v></c><c r=\"B3\" t=\"b\"><v>0</v></c>"
        "<c r=\"C3\" t=\"e\"><v>#N/A</v></c><c r=\"D3\" t=\"e\"><v>#DIV/0!</v></c>" +
        is("E3", "  ") + is("F3", " x ") +
        "<c r=\"G3\"><f>1+1</f><v>2</v></c><c r=\"H3\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
        "</row><row r=\"4\"/><row r=\"5\">" +
        is("A5", "Head") + is("AD5", "far") +
        "</row></sheetData><mergeCells count=\"1\">"
        "<mergeCell ref=\"A5:C5\"/></mergeCells>";
    write_workbook(path, {{"Parts", body},
                          {"Narrow", "<dimension ref=\"A1:C2\"/><sheetData><row r=\"2\">" + is("C2", "n") +
                                         "</row></sheetData>"}});
    ExcelDB db;
    CountingProgress p;
    // This call passes a file URL while the other tests pass plain paths; the reader has to accept
    // both.
    const auto status = db.read_rows_from_excel_db(QUrl::fromLocalFile(path).toString(), p);
    ASSERT_EQ(status.first, 0) << status.second.toStdString();
    EXPECT_EQ(p.maxima, QList<int>{200});
    // Steps count rows of the sheet, not rows kept: Parts gives 5 although row 4 is dropped, and
    // Narrow gives 2 although its row 1 has no element at all.
    EXPECT_EQ(p.steps, 5 + 2) << "one step per row read";
    ASSERT_EQ(db.rows_list.size(), 5u);
    const ImportRow& r1 = db.rows_list[0];
    EXPECT_EQ(r1.position, "Sheet: Parts, Row: 1");
    // The width comes from the recorded range: AD is column 26 + 4 = 30, so row 1 is padded to 30
    // cells although it stores only eight.
    EXPECT_EQ(r1.cells.size(), 30);
    // Whole numbers stay whole, "12.0" keeps its decimal, and very small or large values take
    // exponent form with a sign and at least two digits. The ninth entry is I1, which has no cell
    // and reads as empty text.
    EXPECT_EQ(r1.cells.mid(0, 9),
              (QStringList{"5", "-12", "5.5", "12.0", "0.001", "1e-05", "1e+16", "1.5e+20", ""}));
    // Serial 45322 is 2024-01-31, and the fraction is the part of the day: 0.4375 * 24 = 10.5
    // hours, so 10:30:00. In D2 the fraction is 0.0000173611 * 86400 = 1.49999904 seconds, and the
    // expected 1.500000 shows rounding coarser than a microsecond.
    EXPECT_EQ(cells_of(db.rows_list[1]).mid(0, 4), (QStringList{"2024-01-31 00:00:00", "2024-01-31 12:00:00",
                                                                "10:30:00", "2024-01-31 00:00:01.500000"}));
    // Formula cells yield their stored result, not the formula text, and blanks around or instead
    // of text are not trimmed.
    EXPECT_EQ(cells_of(db.rows_list[2]).mid(0, 8),
              (QStringList{"True", "False", "#N/A", "#DIV/0!", "  ", " x ", "2", "ab"}));
    const ImportRow& r5 = db.rows_list[3];
    EXPECT_EQ(r5.position, "Sheet: Parts, Row: 5") << "row 4 has no values";
    EXPECT_EQ(r5.cells.mid(0, 3), (QStringList{"Head", "", ""})) << "merged cells after the first are empty";
    EXPECT_EQ(r5.cells[29], "far");
    // Key 0 is "position", so column n has key n + 1. Key 27 is therefore column 26, the first one
    // past Z, where keys carry on through the character codes instead of becoming AA. "error"
    // comes last, at index 31.
    EXPECT_EQ(r5.keys().mid(27, 5), (QStringList{"[", "\\", "]", "^", "error"}));
    const ImportRow& narrow = db.rows_list[4];
    EXPECT_EQ(narrow.position, "Sheet: Narrow, Row: 2");
    EXPECT_EQ(narrow.keys(), (QStringList{"position", "A", "B", "C", "error"}));
    EXPECT_EQ(narrow.error, "");
}

TEST(ImportRead, RecordedRangesBeyondTheCellsAndEmptyRows) {
    QTemporaryDir dir;
    const QString whole = dir.filePath("whole.xlsx");
    // The recorded range claims the largest possible sheet while only B2 is stored. Reading must
    // stop at row 2 and column B, or this test would walk over a million rows.
    write_workbook(whole, {{"S", "<dimension ref=\"A1:XFD1048576\"/><sheetData><row r=\"2\">" +
                                     is("B2", "b") + "</row></sheetData>"}});
    ExcelDB db;
    CountingProgress p;
    ASSERT_EQ(db.read_rows_from_excel_db(whole, p).first, 0);
    ASSERT_EQ(db.rows_list.size(), 1u);
    EXPECT_EQ(db.rows_list[0].cells, (QStringList{"", "b"})) << "cut to the stored cells";
    EXPECT_EQ(p.steps, 2);

    const QString tall = dir.filePath("tall.xlsx");
    write_workbook(tall,
                   {{"S", "<dimension ref=\"A1:C100000\"/><sheetData><row r=\"1\">" + is("A1", "top") +
                              "</row><row r=\"100000\">" + is("C100000", "bottom") + "</row></sheetData>"}});
    CountingProgress q;
    ASSERT_EQ(db.read_rows_from_excel_db(tall, q).first, 0);
    // Two rows, not three: a successful read replaces the rows of the earlier one. The 99998 rows
    // between the two stored ones add no import rows, yet each still counts as a step.
    ASSERT_EQ(db.rows_list.size(), 2u);
    EXPECT_EQ(db.rows_list[1].position, "Sheet: S, Row: 100000");
    EXPECT_EQ(q.steps, 100000);
}

TEST(ImportRead, NoRecordedRangeKeepsThePreviousRows) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.xlsx");
    write_workbook(good, {{"S", "<dimension ref=\"A1:A1\"/><sheetData><row r=\"1\">" + is("A1", "x") +
                                    "</row></sheetData>"}});
    const QString bad = dir.filePath("bad.xlsx");
    // The first sheet has a range but no cells; the second has a cell but no range. One sheet
    // without a range is enough to refuse the whole workbook.
    write_workbook(bad, {{"S", "<dimension ref=\"A1:A1\"/><sheetData/>"},
                         {"T", "<sheetData><row r=\"1\">" + is("A1", "y") + "</row></sheetData>"}});
    ExcelDB db;
    CountingProgress p;
    ASSERT_EQ(db.read_rows_from_excel_db(good, p).first, 0);
    CountingProgress q;
    const auto status = db.read_rows_from_excel_db(bad, q);
    EXPECT_EQ(status,
              std::make_pair(1, QStringLiteral("Try to add an empty line at the start of the excel sheet")));
    // The refusal comes before show_progress() is called and before rows_list is touched, so the
    // row from good.xlsx is still there.
    EXPECT_TRUE(q.maxima.isEmpty()) << "no progress display";
    ASSERT_EQ(db.rows_list.size(), 1u);
    EXPECT_EQ(db.rows_list[0].cells, QStringList{"x"});
    // A file that does not exist is reported by an exception, unlike the missing range, which
    // comes back as status 1 with a message.
    EXPECT_THROW(db.read_rows_from_excel_db(dir.filePath("none.xlsx"), q), vx::xlsx::Error);
    CountingProgress cancel;
    cancel.abort_at = 1;
    // The cancel exception passes through the reader to the caller instead of being turned into a
    // status pair.
    EXPECT_THROW(db.read_rows_from_excel_db(good, cancel), utils::OperationAborted);
    EXPECT_EQ(db.rows_list.size(), 1u);
}

TEST(ImportRead, ColumnKeys) {
    EXPECT_EQ(adapter::int_pos_to_alpha(0), "A");
    EXPECT_EQ(adapter::int_pos_to_alpha(25), "Z");
    // The key is the single character with code 65 + position: 65 + 26 = 91 is "[", and 65 + 32 =
    // 97 is "a".
    EXPECT_EQ(adapter::int_pos_to_alpha(26), "[");
    EXPECT_EQ(adapter::int_pos_to_alpha(32), "a");
    // Letters are read without regard to case, so this is no inverse for positions past Z:
    // position 34 gives "c", but "c" gives back 2. Keys longer than one character are rejected.
    EXPECT_EQ(adapter::alpha_pos_to_int("c"), 2);
    EXPECT_EQ(adapter::alpha_pos_to_int("A"), 0);
    EXPECT_THROW(adapter::alpha_pos_to_int("AB"), std::invalid_argument);
    ExcelDB db;
    EXPECT_TRUE(db.rows_list.empty());
    EXPECT_EQ(db.rows_errors_count, 0);
    EXPECT_FALSE(db.initiated);
    EXPECT_EQ(db.unknown_company, nullptr);
}

TEST(ImportRead, ClearDuplicatesKeepsTheLowestOfferPerPart) {
    ExcelDB db;
    // Every row carries the same pn, so three surviving rows show that grouping follows the map
    // keys P, Q and S rather than this field.
    auto row = [](const QVariant& offer) { return QVariantMap{{"offer", offer}, {"pn", "P"}}; };
    // Before the call, each entry maps a part to its list of candidate rows. The lists place an
    // empty offer first and in the middle, and include a zero and a negative offer.
    db.trans_id_dict.insert("R1", QVariantMap{{"P", QVariantList{row({}), row(0), row(5)}},
                                              {"Q", QVariantList{row(7), row({}), row(5)}},
                                              {"S", QVariantList{row(7), row(3), row(-2)}}});
    db.clear_duplicates();
    // The entry changes shape: the map of lists becomes a flat list with one row per part, in the
    // key order P, Q, S.
    const QVariantList kept = db.trans_id_dict.value("R1").toList();
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept[0].toMap().value("offer").toInt(), 0);
    // Among 7, empty and 5 the empty offer does not win as if it were zero; 5 is kept.
    EXPECT_EQ(kept[1].toMap().value("offer").toInt(), 5);
    // Negative offers take part in the comparison like any other, so -2 beats 3 and 7.
    EXPECT_EQ(kept[2].toMap().value("offer").toInt(), -2);
}
