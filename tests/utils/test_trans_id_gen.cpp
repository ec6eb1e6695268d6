/*
 * Checks how transaction references are made, continued and printed as QR codes. A reference is a
 * prefix plus random digits, drawn so that it avoids those in existing records, or the previous
 * reference with its trailing number raised by one. Random results are tested by repetition or by
 * leaving a single free value. The QR tests inspect the PNG pixel by pixel and then read it back
 * with the external zbarimg program, which must be installed for them to pass.
 */
#include "utils/TransIdGen.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using utils::OurRefRecord;

namespace {

TEST(RandomReference, PrefixFollowedByExactlyTheGivenNumberOfDigits) {
    static const QRegularExpression digits("^[0-9]*$");
    // The length may be a number or text. Fractions are cut off (4.9 gives 4), negative lengths
    // give no digits, and text may have outer spaces, a sign and single underscores between
    // digits, so "1_2" means 12.
    const std::vector<std::pair<QVariant, int>> lengths{
        {5, 5},
        {QString("7"), 7},
        {QString(" 3 "), 3},
        {4.9, 4},
        {0, 0},
        {-2, 0},
        {QString("1_2"), 12},
        {QString("+3"), 3},
        {QString("-1"), 0},
        {QVariant::fromValue<ushort>(2), 2},
    };
    for (const auto& [length, expected] : lengths) {
        for (int i = 0; i < 50; ++i) {
            const QString r = utils::generate_rand_str("Q-", length);
            ASSERT_TRUE(r.startsWith("Q-"));
            EXPECT_EQ(r.size() - 2, expected) << r.toStdString();
            EXPECT_TRUE(digits.match(r.mid(2)).hasMatch()) << r.toStdString();
        }
    }
    // Text is stricter than numbers: "5.5" is refused although the number 4.9 is accepted, and an
    // underscore must stand between two digits.
    for (const char* bad : {"5.5", "five", "", "_5", "5_", "1__2", "+-3", "3\n4"})
        EXPECT_THROW(utils::generate_rand_str("Q-", QString(bad)), std::invalid_argument)
            << "'" << bad << "'";
}

TEST(RandomReference, DigitsAreDrawnFromTheWholeAlphabet) {
    QSet<QChar> seen;
    // Makes 1000 digits in total. With even draws, the chance that some digit never shows up is
    // around 10^-45, so a failure points at the generator and not at bad luck.
    for (int i = 0; i < 200; ++i)
        for (QChar c : utils::generate_rand_str("", 5))
            seen.insert(c);
    EXPECT_EQ(seen.size(), 10);
}

TEST(UniqueReference, AvoidsTakenReferencesAndIgnoresRecordsWithout) {
    // With zero digits the prefix itself is the single candidate, and records without a reference
    // do not block it.
    EXPECT_EQ(utils::generate_unique_trans_id("Q-", 0, std::vector<OurRefRecord>{}), "Q-");
    EXPECT_EQ(
        utils::generate_unique_trans_id("Q-", 0, std::vector<OurRefRecord>{{std::nullopt}, {std::nullopt}}),
        "Q-");
    // Nine of ten one-digit references are taken: the free one must come out every time.
    std::vector<OurRefRecord> records;
    for (int d = 0; d < 10; ++d)
        if (d != 7)
            records.push_back({QStringLiteral("Q-%1").arg(d)});
    records.push_back({std::nullopt});
    // Repeated because a generator that ignored the records would still hit "Q-7" once in ten
    // tries; passing 20 rounds that way has a chance of 10^-20.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(utils::generate_unique_trans_id("Q-", 1, records), "Q-7");
    // Pointers to records work as well.
    std::vector<const OurRefRecord*> pointers;
    // Iterates by reference so the stored addresses are those of the elements in records, not of a
    // loop copy that is gone after each round.
    for (const auto& r : records)
        pointers.push_back(&r);
    // A null pointer in the list is skipped like a record without a reference.
    pointers.push_back(nullptr);
    EXPECT_EQ(utils::generate_unique_trans_id("Q-", 1, pointers), "Q-7");
}

TEST(UniqueReference, MatchingIsCaseSensitive) {
    const std::vector<OurRefRecord> records{{QString("q-")}};
    // Zero digits leave one candidate, so if "q-" counted as a match there would be nothing free
    // and the call would throw.
    EXPECT_EQ(utils::generate_unique_trans_id("Q-", 0, records), "Q-");
}

TEST(UniqueReference, ExhaustedNumberSpaceIsAnErrorNotAnEndlessLoop) {
    std::vector<OurRefRecord> records;
    // Fills the whole two-digit space, R00 to R99; the arguments pad with zeros, so 7 becomes
    // "R07".
    for (int d = 0; d < 100; ++d)
        records.push_back({QStringLiteral("R%1").arg(d, 2, 10, QLatin1Char('0'))});
    EXPECT_THROW(utils::generate_unique_trans_id("R", 2, records), utils::TransIdError);
    EXPECT_THROW(utils::generate_unique_trans_id("Q-", 0, std::vector<OurRefRecord>{{QString("Q-")}}),
                 utils::TransIdError);
}

TEST(IncrementReference, TrailingNumberGrowsByOneAndKeepsItsWidth) {
    // Just the last run of digits changes, so 2024 in "Q-2024/0042" stays. Leading zeros keep the
    // width until a carry needs another digit (999 to 1000), and the longest case exceeds what a
    // 64-bit integer can hold.
    const std::vector<std::pair<QString, QString>> cases{
        {"Q-123123", "Q-123124"}, {"Q-0099", "Q-0100"},
        {"Q-999", "Q-1000"},      {"Q-2024/0042", "Q-2024/0043"},
        {"0999", "1000"},         {"7", "8"},
        {"Q-0009", "Q-0010"},     {"X99999999999999999999999", "X100000000000000000000000"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(utils::increment_trans_id(in), out) << in.toStdString();
}

TEST(IncrementReference, ReferencesWithoutTrailingDigitsFailWithTheMessage) {
    // Digits must reach the very end: a letter or even a space after them counts as no trailing
    // number, and so does a missing reference.
    const std::vector<std::optional<QString>> bad{QString("Q-"), QString("Q-12A"), QString("Q-12 "),
                                                  QString(""), std::nullopt};
    for (const auto& b : bad) {
        try {
            utils::increment_trans_id(b);
            // Without this line a call that returned normally would pass unnoticed, as the check
            // sits in the catch block.
            ADD_FAILURE() << "no failure for '" << b.value_or("<none>").toStdString() << "'";
        } catch (const utils::TransIdError& e) {
            EXPECT_STREQ(e.what(), "ID cannot be created, count of digits in transaction id is zero");
        }
    }
}

// Runs zbarimg on the image and returns the decoded text without the line break it prints. If the
// program cannot start or takes over ten seconds, the marker text comes back and makes the
// caller's comparison fail.
QString zbar_decode(const QString& pngPath) {
    QProcess p;
    p.start("zbarimg", {"--raw", "-q", pngPath});
    if (!p.waitForFinished(10000))
        return "<zbarimg did not finish>";
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(QrCode, PngAtPositionZeroWithoutMarginDecodesToTheReference) {
    QTemporaryDir dir;
    // The smallest QR symbol has 21 modules per side, which at 10 pixels each gives 210. A size of
    // 0 marks data too long for that symbol, where the test asks just for something larger.
    const std::vector<std::pair<QString, int>> cases{
        {"Q-123123", 210}, {"INV-2024/0042", 210}, {"PO-" + QString(60, QChar('7')), 0}, {"", 210}};
    for (const auto& [ref, size] : cases) {
        auto stream = utils::get_qr_code(ref);
        ASSERT_TRUE(stream);
        // The caller reads from the current position, so a stream left at its end after writing
        // would yield no data.
        EXPECT_EQ(stream->pos(), 0);
        EXPECT_TRUE(stream->isReadable());
        const QByteArray png = stream->readAll();
        ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        QImage img;
        ASSERT_TRUE(img.loadFromData(png, "PNG"));
        if (size) {
            EXPECT_EQ(img.size(), QSize(size, size)) << ref.toStdString();
        } else {
            EXPECT_GT(img.width(), 210) << "long data needs a larger version";
        }
        EXPECT_EQ(img.width() % 10, 0);
        // No quiet zone: the finder patterns start at the very corners.
        EXPECT_EQ(qGray(img.pixel(0, 0)), 0);
        // The three corners checked carry finder patterns; the bottom right one has none and is
        // left out.
        EXPECT_EQ(qGray(img.pixel(img.width() - 1, 0)), 0);
        EXPECT_EQ(qGray(img.pixel(0, img.height() - 1)), 0);
        // A finder pattern is 7 modules wide, so pixel (70, 70) is the first one of the module
        // diagonally beyond it.
        EXPECT_EQ(qGray(img.pixel(10 * 7, 10 * 7)), 255) << "separator beside the finder pattern is white";
        // The decoder wants a quiet zone; add one around the unchanged symbol.
        QImage framed(img.width() + 80, img.height() + 80, QImage::Format_RGB32);
        // White all round: the offset of 40 pixels leaves four modules of margin on each side.
        framed.fill(Qt::white);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                framed.setPixel(x + 40, y + 40, img.pixel(x, y));
        const QString path = dir.filePath("qr.png");
        ASSERT_TRUE(framed.save(path, "PNG"));
        if (!ref.isEmpty()) { // a symbol without data has nothing to decode
            EXPECT_EQ(zbar_decode(path), ref);
        }
    }
}

TEST(QrCode, TooLongForAnySymbolFails) {
    // Lower-case letters need byte mode, in which the largest symbol holds 2953 bytes at the
    // lowest error correction, so 3000 cannot fit.
    EXPECT_THROW(utils::get_qr_code(QString(3000, QChar('a'))), utils::TransIdError);
}

} // namespace
