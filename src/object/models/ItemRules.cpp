#include "object/models/ItemRules.h"

#include "utils/Data.h"
#include "utils/NumberText.h"

#include <QRegularExpression>
#include <QTextStream>

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

namespace item_rules {

namespace {

bool isNumberType(const QVariant& v) {
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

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
    if (res.ec != std::errc() || res.ptr != str.data() + str.size())
        return std::nullopt;
    return value;
}

QString pythonBool(bool b) {
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

QString valueText(const QVariant& v) {
    return utils::value_text(v);
}

} // namespace

std::optional<double> parse_price(const QVariant& value) {
    if (isNumberType(value))
        return value.toDouble();
    if (!isText(value))
        return std::nullopt;
    return utils::parse_price(value.toString());
}

std::optional<double> read_float(const QString& text) {
    return utils::read_double(text);
}

std::optional<double> number_of(const QVariant& value) {
    if (isNumberType(value))
        return value.toDouble();
    if (isText(value))
        return read_float(value.toString());
    return std::nullopt;
}

Quantity read_quantity(const QVariant& qty) {
    if (isNumberType(qty))
        return {Quantity::Number, qty.toDouble()};
    if (!isText(qty))
        return {};
    static const QRegularExpression firstNumber(QStringLiteral("(-?)([0-9][0-9.,]*|[.,][0-9][0-9.,]*)"));
    const auto m = firstNumber.match(qty.toString());
    if (!m.hasMatch())
        return {};
    QString run = m.captured(2);
    while (!run.isEmpty() && (run.endsWith(QLatin1Char('.')) || run.endsWith(QLatin1Char(','))))
        run.chop(1);
    const auto number = parse_price(run);
    if (!number)
        return {Quantity::Unreadable, 0};
    return {Quantity::Number, m.captured(1).isEmpty() ? *number : -*number};
}

QString format_2f(double value) {
    char buf[512];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return QString::fromLatin1(buf, static_cast<int>(res.ptr - buf));
}

LineAmount line_amount(const QString& priceText, const QVariant& qty) {
    if (priceText.isEmpty())
        return {LineAmount::EmptyPrice, 0};
    const Quantity q = read_quantity(qty);
    if (q.kind == Quantity::Unreadable)
        return {LineAmount::BadQuantity, 0};
    const auto price = read_float(priceText);
    if (!price)
        return {LineAmount::BadPrice, 0};
    const double quantity = q.kind == Quantity::Number ? q.value : 0.0;
    const QString rounded = format_2f(*price * quantity);
    return {LineAmount::Amount, rounded.toDouble()};
}

std::optional<double> extract_offer(const QString& text) {
    QString s = text;
    s.replace(QLatin1Char(','), QLatin1Char('.'));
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
    if (certIsNone && (anyCert || positions.isEmpty()))
        return std::nullopt;
    const QVariantList certs = certList.toList();
    bool allowed = anyCert;
    // An absent certificate under a list of positions is refused with the list, not looked up.
    if (!anyCert && !certIsNone) {
        const QString certText = cert.toString();
        int index = -1;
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
