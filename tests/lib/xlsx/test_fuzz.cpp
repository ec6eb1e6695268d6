// Truncated, corrupted and malformed workbooks are errors (xlsx::Error), never crashes or hangs.
#include "XlsxTestUtil.h"
#include "lib/xlsx/Workbook.h"
#include "lib/xlsx/XlsxError.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using namespace vx::xlsx;

namespace {

// A small but complete workbook: strings, numbers, styles, merges, a picture, a hyperlink.
QByteArray sampleWorkbook() {
    // The tests below edit the saved parts by plain text such as <v>0</v> and r="A2". If a change
    // here makes those texts disappear, their replacements do nothing and the cases no longer test
    // what they name.
    Workbook wb;
    auto& ws = wb.activeSheet();
    Style s;
    s.font.bold = true;
    const int b = wb.styles().addStyle(s);
    for (int r = 1; r <= 30; ++r) {
        ws.setValue(r, 1, QStringLiteral("PN-%1").arg(r), b);
        ws.setValue(r, 2, r * 1.5);
        // r % 28 + 1 stays within 1 to 28, so each row has a valid January day; row 28 gives 1
        // again.
        ws.setValue(r, 3, QDate(2024, 1, r % 28 + 1));
    }
    ws.merge(QStringLiteral("D1:E2"));
    ws.setHyperlink({{1, 1}, QStringLiteral("https://example.com"), {}, {}, {}});
    ws.addImage({xlsxtest::picture(8, 8), {3, 3}, 0, 0, 0, 0, {}});
    ws.setRowBreaks({10});
    return wb.saveToData();
}

// Opens, reads every cell and saves again; any failure must be an xlsx::Error.
void exercise(const QByteArray& data) {
    // Opening, reading and saving are in one call because damage may show at any of these steps.
    auto wb = Workbook::fromData(data);
    for (const QString& name : wb->sheetNames()) {
        auto& ws = wb->sheet(name);
        ws.forEachCell([&](int r, int c) { (void)ws.value(r, c); });
        (void)ws.images();
    }
    (void)wb->saveToData();
}

enum class Outcome { Opened, Refused };

// Only xlsx::Error counts as a refusal. Any other exception passes through and fails the calling
// test.
Outcome tryOpen(const QByteArray& data) {
    try {
        exercise(data);
        return Outcome::Opened;
    } catch (const Error&) {
        return Outcome::Refused;
    }
}

TEST(XlsxBadInput, NamedCasesGiveTheirErrorKind) {
    const QByteArray good = sampleWorkbook();
    QTemporaryDir dir;
    const QString file = dir.filePath("good.xlsx");
    {
        // The block closes the file, so its bytes are on disk before zipEntries opens it by name.
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(good);
    }
    auto entries = xlsxtest::zipEntries(file);
    auto variant = [&](auto change) {
        // Each variant starts from a fresh copy of the good entries, so a case has just the one
        // change it names. The shared path is no problem, since the bytes are read back before the
        // next variant is written.
        auto e = entries;
        change(e);
        const QString p = dir.filePath("variant.xlsx");
        xlsxtest::writeZip(p, e);
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    struct Case {
        const char* name;
        QByteArray data;
        Error::Kind kind;
    } cases[] = {
        {"empty file", QByteArray(), Error::Kind::NotAZip},
        {"text file", QByteArray("PN,QTY\nA-1,2\n"), Error::Kind::NotAZip},
        {"no content types", variant([](auto& e) { e.remove("[Content_Types].xml"); }),
         Error::Kind::MissingPart},
        {"no workbook part", variant([](auto& e) { e.remove("xl/workbook.xml"); }), Error::Kind::MissingPart},
        {"no sheet part", variant([](auto& e) { e.remove("xl/worksheets/sheet1.xml"); }),
         Error::Kind::MissingPart},
        {"broken workbook XML", variant([](auto& e) { e["xl/workbook.xml"] = "<workbook><sheets>"; }),
         Error::Kind::BadXml},
        {"broken sheet XML", variant([](auto& e) { e["xl/worksheets/sheet1.xml"].chop(40); }),
         Error::Kind::BadXml},
        {"broken styles", variant([](auto& e) { e["xl/styles.xml"] = "<styleSheet><fonts>"; }),
         Error::Kind::BadXml},
        {"string index out of range",
         variant([](auto& e) { e["xl/worksheets/sheet1.xml"].replace("<v>0</v>", "<v>99999</v>"); }),
         Error::Kind::BadXml},
        {"cell in a bad place",
         variant([](auto& e) { e["xl/worksheets/sheet1.xml"].replace("r=\"A2\"", "r=\"A0\""); }),
         Error::Kind::BadReference},
    };
    for (const auto& c : cases) {
        try {
            exercise(c.data);
            ADD_FAILURE() << c.name << ": opened without an error";
        } catch (const Error& e) {
            // The kind is compared as well, because a workbook refused for some other reason would
            // hide a check that no longer works.
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
        }
    }
    EXPECT_THROW(Workbook(dir.filePath("does-not-exist.xlsx")), Error);
    // The unchanged workbook must open; otherwise the refusals above would prove nothing about the
    // damage.
    EXPECT_EQ(tryOpen(good), Outcome::Opened);
}

TEST(XlsxBadInput, EveryTruncationIsRefusedOrReadable) {
    const QByteArray good = sampleWorkbook();
    int refused = 0;
    // Steps of a 400th of the size, but at least 1, give roughly 400 cuts from the empty file
    // upwards. A step of 0 would never end.
    for (int len = 0; len < good.size(); len += std::max(1, good.size() / 400))
        refused += tryOpen(good.left(len)) == Outcome::Refused;
    // Guards the test itself: if no cut were refused, the damage would not be reaching the reader.
    EXPECT_GT(refused, 0);
}

TEST(XlsxBadInput, RandomByteDamageIsRefusedOrReadable) {
    const QByteArray good = sampleWorkbook();
    std::mt19937 rng(20240131); // fixed seed: the same damage on every run
    // Both ends of these distributions are included, hence size() - 1 for the last position.
    std::uniform_int_distribution<int> pos(0, good.size() - 1), byte(0, 255), count(1, 8);
    for (int round = 0; round < 1000; ++round) {
        // Damage does not add up: each round changes one to eight bytes of the good file.
        QByteArray bad = good;
        for (int k = count(rng); k > 0; --k)
            bad[pos(rng)] = char(byte(rng));
        (void)tryOpen(bad); // must return, either way
    }
}

TEST(XlsxBadInput, DamagedPartsInsideAValidArchiveAreRefusedOrReadable) {
    // The archive stays valid; the XML inside is damaged, so the parsers themselves are exercised.
    const QByteArray good = sampleWorkbook();
    QTemporaryDir dir;
    const QString file = dir.filePath("good.xlsx");
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(good);
    }
    const auto entries = xlsxtest::zipEntries(file);
    // The seed is fixed, so a failing round can be repeated.
    std::mt19937 rng(7);
    const QStringList parts = entries.keys();
    for (int round = 0; round < 600; ++round) {
        // The good entries stay untouched; d below refers into this round's copy.
        auto e = entries;
        const QString part = parts[int(rng() % unsigned(parts.size()))];
        QByteArray& d = e[part];
        // An empty part has no position to damage, and the modulo by its size would divide by
        // zero.
        if (d.isEmpty())
            continue;
        switch (rng() % 3) {
        case 0:
            // The new length is at most size - 1, so at least one byte goes.
            d.truncate(int(rng() % unsigned(d.size())));
            break;
        case 1:
            // One of eight characters, mostly ones with a meaning in XML, so that tags, quotes and
            // entities break more often than by random bytes.
            d[int(rng() % unsigned(d.size()))] = "<>\"&/=x0"[rng() % 8];
            break;
        default:
            // A cell with a column far beyond the limit and a string index of -1, put anywhere in
            // the part.
            d.insert(int(rng() % unsigned(d.size())), "<c r=\"ZZZZ9\" t=\"s\"><v>-1</v></c>");
            break;
        }
        const QString p = dir.filePath("d.xlsx");
        // Packing anew gives the damaged part a matching checksum, so it is not turned away before
        // the parsers see it.
        xlsxtest::writeZip(p, e);
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        (void)tryOpen(f.readAll());
    }
}

} // namespace

namespace {

TEST(XlsxBadInput, DamageInsideALargeSheetIsRefusedOrReadable) {
    // A sheet part of several megabytes is inflated on a thread of its own and read in pieces;
    // damage anywhere in it must still end as an error (or a readable workbook).
    Workbook wb;
    auto& ws = wb.activeSheet();
    // 125000 cells. Column 1 has a different text in each row and the others have numbers, so the
    // strings and the sheet part both grow large.
    for (int r = 1; r <= 25000; ++r)
        for (int c = 1; c <= 5; ++c)
            ws.setValue(r, c, c == 1 ? QVariant(QStringLiteral("PN-%1").arg(r)) : QVariant(r * c * 0.5));
    const QByteArray good = wb.saveToData();
    // Stops here if the undamaged file does not open, since the refusals counted below would then
    // mean nothing.
    ASSERT_EQ(tryOpen(good), Outcome::Opened);
    std::mt19937 rng(99);
    int refused = 0;
    for (int round = 0; round < 12; ++round) {
        QByteArray bad = good;
        const int at = int(rng() % unsigned(bad.size()));
        // Inverting the bits always changes the byte, whereas a random value could equal the old
        // one.
        bad[at] = char(~bad[at]);
        refused += tryOpen(bad) == Outcome::Refused;
        // A second, independent attempt in the same round: the good file cut at a random length.
        refused += tryOpen(good.left(int(rng() % unsigned(good.size())))) == Outcome::Refused;
    }
    // Not each of the 24 attempts must be refused, as a changed byte may lie where it does no
    // harm.
    EXPECT_GT(refused, 0);
}

} // namespace

namespace {

TEST(XlsxBadInput, PictureSizesOutsideTheRangeAreKeptNotMisread) {
    Workbook wb;
    wb.activeSheet().addImage({xlsxtest::picture(8, 8), {3, 2}, 50, 40, 0, 0, {}});
    QTemporaryDir dir;
    wb.save(dir.filePath("pic.xlsx"));
    const auto entries = xlsxtest::zipEntries(dir.filePath("pic.xlsx"));
    // The name is searched for and not assumed. The prefix leaves out the relationship parts,
    // which lie in a folder below xl/drawings.
    QString drawingName;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it.key().startsWith("xl/drawings/drawing") && it.key().endsWith(".xml"))
            drawingName = it.key();
    ASSERT_FALSE(drawingName.isEmpty());
    const QByteArray drawing = entries.value(drawingName);
    // Drawings measure in units of 9525 to the pixel, so the width of 50 is stored as 476250.
    const QByteArray ext = "<xdr:ext cx=\"" + QByteArray::number(50 * 9525) + "\"";
    // If the text were missing, the replacements below would change nothing and the cases would
    // test the good file.
    ASSERT_TRUE(drawing.contains(ext));
    // The ordinary case, 120 pixels, shows that a changed width is read at all. The twenty nines
    // do not fit in 64 bits; 2 to the power of 62 does, but divided by 9525 it is still far beyond
    // an int.
    struct Case {
        const char* name;
        QByteArray cx;
        int widthPx; // -1: not read as a picture, kept as stored
    } cases[] = {
        {"ordinary", QByteArray::number(120 * 9525), 120},
        {"negative", "-9525", -1},
        {"beyond any number", "99999999999999999999", -1},
        {"beyond a pixel count", QByteArray::number(qint64(1) << 62), -1},
    };
    for (const auto& c : cases) {
        auto e = entries;
        // Works on a copy of the drawing, so each case replaces the original width.
        e[drawingName] = QByteArray(drawing).replace(ext, "<xdr:ext cx=\"" + c.cx + "\"");
        xlsxtest::writeZip(dir.filePath("in.xlsx"), e);
        Workbook in(dir.filePath("in.xlsx"));
        auto& ws = in.activeSheet();
        if (c.widthPx >= 0) {
            ASSERT_EQ(ws.images().size(), 1) << c.name;
            EXPECT_EQ(ws.images()[0].widthPx, c.widthPx) << c.name;
            continue;
        }
        EXPECT_TRUE(ws.images().isEmpty()) << c.name << ": a picture of an impossible size was read";
        ws.insertRows(1, 1); // the sheet and its drawing are written anew
        in.save(dir.filePath("out.xlsx"));
        const auto saved = xlsxtest::zipEntries(dir.filePath("out.xlsx"));
        bool kept = false;
        // Looks for the width in whatever part lies under xl/drawings, so the saved drawing may
        // have another name.
        for (auto it = saved.begin(); it != saved.end(); ++it)
            kept =
                kept || (it.key().startsWith("xl/drawings/") && it.value().contains("cx=\"" + c.cx + "\""));
        EXPECT_TRUE(kept) << c.name << ": the picture was not kept as stored";
    }
}

} // namespace
