/*
 * Converts quote validity and charges between the text users see and the values that are stored or
 * summed. validity_duration and validity_text are the two directions for validity; charge_text
 * writes a charge, while charge_value reads one and passes texts on to charge_number. Parsing of
 * numbers and two-decimal formatting come from item_rules.
 */
#include "object/models/DocumentRules.h"

#include "object/models/ItemRules.h"
#include "utils/Data.h"
#include "utils/NumberText.h"

#include <QRegularExpression>

namespace doc_rules {

std::optional<orm::Duration> validity_duration(const QString& text) {
    const QString lower = text.toLower();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    std::optional<qlonglong> count;
    for (const QString& word : lower.split(blanks, Qt::SkipEmptyParts)) {
        if (digits.match(word).hasMatch()) {
            bool ok = false;
            // `ok` is false for a run of digits too long for qlonglong. The limit also bounds the
            // products below: at most 1000000 * 30 = 30000000 days.
            const qlonglong n = word.toLongLong(&ok);
            // A count beyond any calendar is no validity at all.
            if (!ok || n > 1000000)
                throw std::invalid_argument(("validity count out of range: " + word).toStdString());
            count = n;
            break;
        }
    }
    if (!count)
        throw std::invalid_argument(("no whole number in the validity text '" + text + "'").toStdString());
    // The units are tried in this order over the whole text, so "30 days or 1 month" gives 30
    // days, and "2 weeks" gives 2 * 7 = 14 days.
    if (lower.contains(QLatin1String("day")))
        return orm::Duration::days(*count);
    if (lower.contains(QLatin1String("week")))
        return orm::Duration::days(*count * 7);
    if (lower.contains(QLatin1String("month")))
        return orm::Duration::days(*count * 30);
    return std::nullopt;
}

QString validity_text(const QVariant& expiry) {
    if (!expiry.isValid() || expiry.userType() != qMetaTypeId<orm::Duration>())
        return QString(QLatin1String(""));
    // The unit once typed is not kept: "14 days" and "2 weeks" are the same duration and come back
    // as the same text.
    return utils::convert_second_count_to_string_duration(expiry.value<orm::Duration>().total_seconds());
}

QString charge_text(const QVariant& value) {
    if (orm::is_null(value))
        return QString(QLatin1String(""));
    switch (value.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return utils::float_text(value.toDouble());
    case QMetaType::QString:
        return value.toString();
    default:
        return utils::value_text(value);
    }
}

std::optional<double> charge_number(const QString& text) {
    return item_rules::read_float(text);
}

std::optional<double> charge_value(const QVariant& value) {
    // Booleans are turned away before the number test, so a stored true never counts as a charge
    // of 1.
    if (orm::is_null(value) || value.userType() == QMetaType::Bool)
        return std::nullopt;
    if (value.userType() == QMetaType::QString)
        return charge_number(value.toString());
    if (utils::is_number(value))
        return value.toDouble();
    return std::nullopt;
}

double round_2f(double value) {
    // Going through text rounds the exact binary value: 2.675 is stored slightly below that and
    // becomes 2.67.
    return item_rules::format_2f(value).toDouble();
}

} // namespace doc_rules
