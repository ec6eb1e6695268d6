/*
 * Turns the loosely typed prices, quantities, offers and delivery texts of item lines into numbers
 * and takes decisions on them. Texts are read in two ways: strictly (read_float, number_of), where
 * the whole text must be a number, or tolerantly (parse_price, read_quantity), where a number is
 * picked out of other characters. line_amount() uses the strict way for the price and the tolerant
 * one for the quantity, and names the input that failed. cond_cert_refusal() stands apart and
 * checks a pair of codes against two tables. The functions keep nothing between calls but their
 * compiled patterns.
 */
#include "object/models/ItemRules.h"

#include "utils/Data.h"
#include "utils/NumberText.h"

#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <system_error>

namespace item_rules {

namespace {

bool isText(const QVariant& v) {
    return v.userType() == QMetaType::QString || v.userType() == QMetaType::QByteArray;
}

// Reads digits with at most one "." (already normalised); no value otherwise.
std::optional<double> readPlain(const QString& s) {
    if (s.isEmpty() || s.count(QLatin1Char('.')) > 1 || s == QLatin1String("."))
        return std::nullopt;
    const std::string str = s.toStdString();
    double value = 0;
    const auto res = std::from_chars(str.data(), str.data() + str.size(), value, std::chars_format::fixed);
    // from_chars stops without an error at the first character it cannot use, so the end pointer
    // must be checked as well to refuse a text that is only partly a number.
    if (res.ec != std::errc() || res.ptr != str.data() + str.size())
        return std::nullopt;
    return value;
}

// Compares two signed plain decimal texts exactly: <0, 0 or >0.
int compareDecimal(const QString& a, bool negA, const QString& b, bool negB) {
    // Strips the zeros that carry no value, so "007.50" and "7.5" both become "7" and "5", and any
    // form of zero becomes two empty parts.
    auto split = [](const QString& t) {
        const int dot = t.indexOf(QLatin1Char('.'));
        QString whole = dot < 0 ? t : t.left(dot);
        QString frac = dot < 0 ? QString() : t.mid(dot + 1);
        while (whole.startsWith(QLatin1Char('0')))
            whole.remove(0, 1);
        while (frac.endsWith(QLatin1Char('0')))
            frac.chop(1);
        return std::make_pair(whole, frac);
    };
    const auto [wa, fa] = split(a);
    const auto [wb, fb] = split(b);
    const bool zeroA = wa.isEmpty() && fa.isEmpty();
    const bool zeroB = wb.isEmpty() && fb.isEmpty();
    // Zero gets no sign, which makes "-0" equal to "0". Different signs settle the comparison
    // before any digit is looked at.
    const int signA = zeroA ? 0 : (negA ? -1 : 1);
    const int signB = zeroB ? 0 : (negB ? -1 : 1);
    if (signA != signB)
        return signA < signB ? -1 : 1;
    // Without leading zeros the longer whole part is the larger number; at equal length, text
    // order is number order. Fractions compare from the left: for 12.5 and 12.45, "5" sorts after
    // "45", so 12.5 is larger.
    int magnitude = 0;
    if (wa.size() != wb.size())
        magnitude = wa.size() < wb.size() ? -1 : 1;
    else if (const int c = QString::compare(wa, wb); c != 0)
        magnitude = c < 0 ? -1 : 1;
    else if (const int f = QString::compare(fa, fb); f != 0)
        magnitude = f < 0 ? -1 : 1;
    // Among negatives the larger magnitude is the smaller number: -3 against -2 has magnitude 1
    // and gives -1.
    return signA < 0 ? -magnitude : magnitude;
}

QString pythonBool(bool b) {
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

QString valueText(const QVariant& v) {
    return utils::value_text(v);
}

} // namespace

std::optional<double> parse_price(const QVariant& value) {
    if (utils::is_number(value))
        return value.toDouble();
    if (!isText(value))
        return std::nullopt;
    return utils::parse_price(value.toString());
}

std::optional<double> read_float(const QString& text) {
    return utils::read_double(text);
}

// Stricter than parse_price() on texts: "5 EUR" is 5 there but has no value here.
std::optional<double> number_of(const QVariant& value) {
    if (utils::is_number(value))
        return value.toDouble();
    if (isText(value))
        return read_float(value.toString());
    return std::nullopt;
}

Quantity read_quantity(const QVariant& qty) {
    if (utils::is_number(qty)) {
        Quantity q{Quantity::Number, qty.toDouble(), QString()};
        // Floating-point input leaves `digits` empty, which sends compare_qty() to the comparison
        // by value. For whole numbers the minus is cut off, as the sign is taken from `value`.
        if (qty.userType() != QMetaType::Double && qty.userType() != QMetaType::Float) {
            q.digits = qty.toString();
            if (q.digits.startsWith(QLatin1Char('-')))
                q.digits.remove(0, 1);
        }
        return q;
    }
    if (!isText(qty))
        return {};
    const QString text = qty.toString();
    // A text of digits alone is its own first number.
    if (!text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        })) {
        // The price rule reads such a text as the plain decimal it is.
        const auto number = utils::read_double(text);
        if (!number)
            return {Quantity::Unreadable, 0, QString()};
        return {Quantity::Number, *number, text};
    }
    // A separator can open the run only when a digit follows it, so in "approx. 5" the dot is
    // passed over and the run is "5".
    static const QRegularExpression firstNumber(QStringLiteral("(-?)([0-9][0-9.,]*|[.,][0-9][0-9.,]*)"));
    const auto m = firstNumber.match(text);
    if (!m.hasMatch())
        return {};
    // Punctuation after the number belongs to the sentence: "12, boxed" captures "12," and is read
    // as "12".
    QString run = m.captured(2);
    while (!run.isEmpty() && (run.endsWith(QLatin1Char('.')) || run.endsWith(QLatin1Char(','))))
        run.chop(1);
    const auto number = parse_price(run);
    if (!number)
        return {Quantity::Unreadable, 0, QString()};
    // For "-1,000.50 ea" the run is "1,000.50", giving the value -1000.5 and the digits "1000.50".
    // If no plain text can be made, `digits` stays empty and comparisons use the value.
    return {Quantity::Number, m.captured(1).isEmpty() ? *number : -*number,
            utils::plain_decimal(run).value_or(QString())};
}

QString format_2f(double value) {
    // The longest finite double has 309 digits before the point; with sign, point and two decimals
    // that is 313 characters, so the buffer is large enough.
    char buf[512];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return QString::fromLatin1(buf, static_cast<int>(res.ptr - buf));
}

// The checks run in a fixed order that decides which fault is reported: an empty price first, then
// an unreadable quantity, then a bad price.
LineAmount line_amount(const QString& priceText, const QVariant& qty) {
    if (priceText.isEmpty())
        return {LineAmount::EmptyPrice, 0};
    const Quantity q = read_quantity(qty);
    if (q.kind == Quantity::Unreadable)
        return {LineAmount::BadQuantity, 0};
    const auto price = read_float(priceText);
    if (!price)
        return {LineAmount::BadPrice, 0};
    // A quantity without any number counts as 0, so price "2.50" with "n/a" amounts to 0, while
    // with "3 pcs" it amounts to 7.5.
    const double quantity = q.kind == Quantity::Number ? q.value : 0.0;
    const double amount = *price * quantity;
    if (std::isfinite(amount)) {
        // The amount rounded to cents as its two-decimal text reads back.
        char buf[512];
        // Rounding works on the exact binary value: 0.125 is a true tie and becomes 0.12, and
        // 1.005 is stored slightly below that figure and becomes 1.00.
        const auto text = std::to_chars(buf, buf + sizeof buf, amount, std::chars_format::fixed, 2);
        double rounded = 0;
        if (text.ec == std::errc() && std::from_chars(buf, text.ptr, rounded).ec == std::errc())
            return {LineAmount::Amount, rounded};
    }
    return {LineAmount::Amount, format_2f(amount).toDouble()};
}

std::optional<double> extract_offer(const QString& text) {
    QString s = text;
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    // The first alternative needs at least two characters, so a single digit falls to the last one
    // and ".5" to the second. "12,5 EUR" has become "12.5 EUR" by now and gives 12.5.
    static const QRegularExpression pattern(QStringLiteral("[\\d]+[.,\\d]+|[\\d]*[.][\\d]+|[\\d]+"));
    const auto m = pattern.match(s);
    if (!m.hasMatch())
        return 0.0;
    return readPlain(m.captured(0));
}

std::optional<bool> is_long_lead_time(const QString& delivery) {
    if (delivery.isEmpty())
        return std::nullopt;
    const QString lower = delivery.toLower();
    static const QRegularExpression firstNumber(QStringLiteral("[0-9]+(?:\\.[0-9]+)?"));
    const auto m = firstNumber.match(lower);
    std::optional<double> count;
    if (m.hasMatch())
        count = readPlain(m.captured(0));
    // "day" is tested before "week", and the count is the first number whatever unit it stands by:
    // "2 weeks (14 days)" is judged as 2 days. The limits themselves are still short, so "30 days"
    // and "4 weeks" give false and "6 weeks" gives true.
    if (lower.contains(QLatin1String("day")))
        return !count || *count > 30;
    if (lower.contains(QLatin1String("week")))
        return !count || *count > 4;
    return lower.contains(QLatin1String("year")) || lower.contains(QLatin1String("month"));
}

bool compare_qty(const QVariant& qty1, const QVariant& qty2) {
    const Quantity a = read_quantity(qty1);
    const Quantity b = read_quantity(qty2);
    if (a.kind != Quantity::Number || b.kind != Quantity::Number)
        return false;
    // Doubles cannot tell long numbers apart: 9007199254740992 and 9007199254740993 become the
    // same double, but their digits differ. The exact way needs digits on both sides; otherwise
    // the values are compared.
    if (!a.digits.isEmpty() && !b.digits.isEmpty())
        return compareDecimal(a.digits, a.value < 0, b.digits, b.value < 0) >= 0;
    return a.value >= b.value;
}

bool compare_price(const QVariant& price1, const QVariant& price2) {
    if (!price1.isValid() || price1.isNull() || !price2.isValid() || price2.isNull())
        return false;
    auto read = [](const QVariant& v) {
        const auto number = number_of(v);
        if (!number)
            throw std::invalid_argument(
                QStringLiteral("could not convert string to float: '%1'").arg(v.toString()).toStdString());
        return *number;
    };
    // Both prices are read before anything is printed, so an unreadable price throws without
    // leaving partial output.
    const bool result = read(price1) <= read(price2);
    QTextStream out(stdout);
    out << "Equation is\n"
        << pythonBool(result) << "\nPrice is\n"
        << valueText(price1) << '\n'
        << valueText(price2) << '\n';
    out.flush();
    return result;
}

} // namespace item_rules

namespace item_rules {

// Example: with certificates A, B, C and the rule [0, 2] for a condition, A and C are allowed,
// while B or no certificate is refused with "A, C" in the message.
std::optional<std::vector<std::pair<QString, QString>>> cond_cert_refusal(const QVariant& condCertMap,
                                                                          const QVariant& certList,
                                                                          const QVariant& cond,
                                                                          const QVariant& cert) {
    const bool certIsNone = !cert.isValid() || cert.isNull() || cert.toString() == QLatin1String("None");
    const QVariantMap map = condCertMap.toMap();
    const QString condText = cond.toString();
    if (!cond.isValid() || cond.isNull() || !map.contains(condText))
        throw LookupError(
            QStringLiteral("'%1'").arg(cond.isValid() ? condText : QStringLiteral("None")).toStdString());
    const QVariant rule = map.value(condText);
    const bool anyCert = rule.userType() == QMetaType::QString && rule.toString() == QLatin1String("*");
    const QVariantList positions = anyCert ? QVariantList{} : rule.toList();
    // An absent certificate passes only when the rule demands none, that is for "*" or an empty
    // list.
    if (certIsNone && (anyCert || positions.isEmpty()))
        return std::nullopt;
    const QVariantList certs = certList.toList();
    bool allowed = anyCert;
    // An absent certificate under a list of positions is refused with the list, not looked up.
    if (!anyCert && !certIsNone) {
        const QString certText = cert.toString();
        int index = -1;
        // The first equal entry counts, so a name listed twice is judged by its lower position.
        for (int i = 0; i < certs.size(); ++i) {
            if (certs.at(i).toString() == certText) {
                index = i;
                break;
            }
        }
        if (index < 0)
            throw LookupError(QStringLiteral("'%1' is not in list").arg(certText).toStdString());
        for (const QVariant& p : positions)
            if (p.toInt() == index)
                allowed = true;
    }
    if (!certIsNone && allowed)
        return std::nullopt;
    QStringList names;
    // Positions are range-checked only here, while the refusal is worded; an allowed pair has
    // returned already, even if its rule also holds a position outside the list.
    for (const QVariant& p : positions) {
        const int i = p.toInt();
        if (i < 0 || i >= certs.size())
            throw LookupError(QStringLiteral("list index out of range").toStdString());
        names << certs.at(i).toString();
    }
    return std::vector<std::pair<QString, QString>>{
        {QStringLiteral("certificate"),
         QStringLiteral("Field doesn't match the condition, value should be one of: ") +
             names.join(QStringLiteral(", "))},
        {QStringLiteral("condition"), QStringLiteral("Field doesn't match the certificate")},
    };
}

} // namespace item_rules
