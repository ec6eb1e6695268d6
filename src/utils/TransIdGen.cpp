/*
 * Makes document references and their QR images. Both random generators read the digit count
 * through read_length(); the unique one draws candidates from generate_rand_str() until one is not
 * taken, then falls back to listing a small number space. Incrementing works on the text itself,
 * so the length of the number is not bound to an integer type. The functions keep no state of
 * their own: the caller supplies the taken references.
 */
#include "utils/TransIdGen.h"

#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <qrencode.h>

namespace utils {

namespace {

const QString kNoDigits = QStringLiteral("ID cannot be created, count of digits in transaction id is zero");

// Reads the digit count from a loosely typed value. Booleans count as 1 or 0, and floating numbers
// are cut toward zero, so 3.9 gives 3 and -2.7 gives -2. Negative results are passed on; the
// callers treat them as zero.
qint64 read_length(const QVariant& v) {
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return v.toLongLong();
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // Infinity and NaN have no integer value, and casting them would be undefined behaviour.
        if (!std::isfinite(d))
            throw std::invalid_argument("digit count is not a finite number");
        return static_cast<qint64>(std::trunc(d));
    }
    case QMetaType::QString: {
        // Blanks around the number, one sign, and "_" only between two digits.
        static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?[0-9]+(?:_[0-9]+)*\\s*\\z"));
        const QString text = v.toString();
        bool ok = whole.match(text).hasMatch();
        // toLongLong() does not accept "_", so the separators go first: " 1_000 " becomes 1000. It
        // also clears ok when the number overflows 64 bits, which the pattern alone cannot catch.
        const qint64 n = ok ? text.trimmed().remove(QLatin1Char('_')).toLongLong(&ok, 10) : 0;
        if (!ok)
            throw std::invalid_argument("digit count is not a whole number: " + text.toStdString());
        return n;
    }
    default:
        throw std::invalid_argument("digit count must be a number or a text");
    }
}

QString random_digits(qint64 count) {
    QString out;
    out.reserve(static_cast<int>(count));
    for (qint64 i = 0; i < count; ++i)
        out += QLatin1Char(CHARS_SET[QRandomGenerator::global()->bounded(10)]);
    return out;
}

} // namespace

QString generate_rand_str(const QString& id_prefix, const QVariant& id_suffix_length) {
    const qint64 n = read_length(id_suffix_length);
    // Bounds the text before random_digits() casts the count to int and reserves memory for it.
    if (n > 1000000)
        throw std::invalid_argument("digit count too large");
    return id_prefix + (n > 0 ? random_digits(n) : QString());
}

QString generate_unique_trans_id(const QString& id_prefix, const QVariant& id_suffix_length,
                                 const std::vector<std::optional<QString>>& taken_refs) {
    QSet<QString> taken;
    for (const auto& r : taken_refs)
        if (r)
            taken.insert(*r);
    // A negative count becomes 0 for the exhaustive search and the error text. The draws below use
    // the raw length, which gives the same bare prefix.
    const qint64 n = std::max<qint64>(0, read_length(id_suffix_length));
    for (int draw = 0; draw < MAX_RANDOM_DRAWS; ++draw) {
        const QString candidate = generate_rand_str(id_prefix, id_suffix_length);
        if (!taken.contains(candidate))
            return candidate;
    }
    // Nearly every reference seems taken. For a small number space list the free ones and pick
    // one uniformly; a large space that gave no free draw in all those tries is treated as full.
    if (n <= 6) {
        // At most 10^6 candidates are listed, for n = 6. With n = 0 the space stays 1, the bare
        // prefix being the sole candidate.
        qint64 space = 1;
        for (qint64 i = 0; i < n; ++i)
            space *= 10;
        QStringList free;
        for (qint64 k = 0; k < space; ++k) {
            // Padded with zeros to n digits so that it matches the form of the random draws: k = 7
            // with n = 3 gives "007".
            const QString c =
                id_prefix +
                (n > 0 ? QStringLiteral("%1").arg(k, static_cast<int>(n), 10, QLatin1Char('0')) : QString());
            if (!taken.contains(c))
                free << c;
        }
        if (!free.isEmpty())
            return free.at(
                static_cast<int>(QRandomGenerator::global()->bounded(static_cast<quint32>(free.size()))));
    }
    throw TransIdError(
        QStringLiteral("ID cannot be created, every reference with prefix \"%1\" and %2 digits is taken")
            .arg(id_prefix)
            .arg(n)
            .toStdString());
}

QString increment_trans_id(const std::optional<QString>& trans_id) {
    if (!trans_id)
        throw TransIdError(kNoDigits.toStdString());
    const QString& t = *trans_id;
    int start = t.size();
    // Compares with ASCII digits, so digits of other scripts end the run. Only the last run
    // counts: "A12-007" splits into "A12-" and "007".
    while (start > 0 && t.at(start - 1) >= QLatin1Char('0') && t.at(start - 1) <= QLatin1Char('9'))
        --start;
    if (start == t.size())
        throw TransIdError(kNoDigits.toStdString());
    QString digits = t.mid(start);
    // Decimal addition with carry, any length.
    int i = digits.size() - 1;
    // From the right, each 9 turns into 0 and carries on; the first other digit is raised and ends
    // the loop, so "0099" becomes "0100".
    for (; i >= 0; --i) {
        if (digits[i] == QLatin1Char('9')) {
            digits[i] = QLatin1Char('0');
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
            break;
        }
    }
    // The carry ran past the first digit, so all were 9: "999" is now "000" and becomes "1000".
    if (i < 0)
        digits.prepend(QLatin1Char('1'));
    return t.left(start) + digits;
}

std::unique_ptr<QBuffer> get_qr_code(const QString& trans_id) {
    const QByteArray data = trans_id.toUtf8();
    // Cleared so that a failure below does not report an error left by an earlier call.
    errno = 0;
    QRcode* code = nullptr;
    if (data.isEmpty()) {
        // An empty reference is a version-1 symbol without data (the string encoder refuses it).
        if (QRinput* input = QRinput_new2(1, QR_ECLEVEL_L)) {
            code = QRcode_encodeInput(input);
            QRinput_free(input);
        }
    } else {
        code = QRcode_encodeString(data.constData(), 1, QR_ECLEVEL_L, QR_MODE_8, 1);
    }
    if (!code) {
        const int err = errno;
        throw TransIdError(std::string("QR code cannot be made for this reference: ") +
                           (err == ERANGE ? "data too large for a QR code" : std::strerror(err)));
    }
    constexpr int box = 10;
    const int modules = code->width;
    // One pixel block per module and no margin: a version-1 symbol of 21 modules gives 210 x 210
    // pixels.
    QImage image(modules * box, modules * box, QImage::Format_Mono);
    image.setColorCount(2);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    // A new QImage has undefined pixels; filling with index 0 makes all white, so the loop draws
    // just the dark modules.
    image.fill(0);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of a module's byte tells whether it is dark; the other bits describe
            // its role in the symbol.
            if (!(code->data[y * modules + x] & 0x01))
                continue;
            for (int dy = 0; dy < box; ++dy)
                for (int dx = 0; dx < box; ++dx)
                    image.setPixel(x * box + dx, y * box + dy, 1);
        }
    }
    // The image has its own pixels by now, and freeing the symbol here keeps it from leaking when
    // saving throws.
    QRcode_free(code);
    auto stream = std::make_unique<QBuffer>();
    stream->open(QIODevice::ReadWrite);
    if (!image.save(stream.get(), "PNG"))
        throw TransIdError("QR image cannot be written as PNG");
    // Reopening moves the position from the end of the written PNG back to 0 and makes the stream
    // read-only; the bytes stay in the buffer.
    stream->close();
    stream->open(QIODevice::ReadOnly);
    return stream;
}

} // namespace utils
