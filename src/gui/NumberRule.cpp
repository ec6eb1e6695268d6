/*
 * Turns the text of a number field into a value or into a refusal the user can read. read() tests
 * in a fixed order, empty, a number at all, whole, minimum, maximum, and the first test that fails
 * decides the message. The object keeps no state, so everything a call needs comes in with its
 * rule.
 */
#include "gui/NumberRule.h"

#include "utils/Data.h"
#include "utils/NumberText.h"

#include <QLocale>
#include <cmath>
#include <optional>

namespace gui {

namespace {

std::optional<double> bound(const QVariantMap& rule, const char* key) {
    const QVariant v = rule.value(QString::fromLatin1(key));
    if (!utils::is_number(v))
        return std::nullopt;
    return v.toDouble();
}

// A bound as the user would type it: "1", "0.5", "1,000".
QString bound_text(double d) {
    // Whole values print without a fraction, 5.0 as "5". The size limit keeps the cast within the
    // range of qlonglong.
    if (d == std::trunc(d) && std::fabs(d) < 1e15)
        return QLocale::c().toString(qlonglong(d));
    return utils::float_text(d);
}

} // namespace

NumberRule::NumberRule(QObject* parent) : QObject(parent) {}

// Made without a parent, as the QML engine takes ownership of the singleton object.
QObject* NumberRule::make(QQmlEngine*, QJSEngine*) {
    return new NumberRule;
}

QVariantMap NumberRule::read(const QString& text, const QVariantMap& rule) const {
    const bool whole = rule.value(QStringLiteral("whole")).toBool();
    const QString kept = rule.value(QStringLiteral("kept")).toString();
    const auto minimum = bound(rule, "minimum");
    const auto maximum = bound(rule, "maximum");
    // Builds every refusal from reason, held value and hint. For "abc" with kept "6", whole, and
    // bounds 1 and 10: "abc" is not a number, 6 is kept. Type a whole number from 1 to 10.
    const auto refuse = [&](const QString& reason) {
        QString hint;
        if (minimum && maximum)
            hint = QStringLiteral("Type a %1 from %2 to %3.")
                       .arg(whole ? QStringLiteral("whole number") : QStringLiteral("number"),
                            bound_text(*minimum), bound_text(*maximum));
        else if (minimum)
            hint = QStringLiteral("Type a %1 of at least %2.")
                       .arg(whole ? QStringLiteral("whole number") : QStringLiteral("number"),
                            bound_text(*minimum));
        else if (maximum)
            hint = QStringLiteral("Type a %1 of at most %2.")
                       .arg(whole ? QStringLiteral("whole number") : QStringLiteral("number"),
                            bound_text(*maximum));
        else if (whole)
            hint = QStringLiteral("Type a whole number, such as 6 or 1,000.");
        else
            hint = QStringLiteral("Type a number, such as 1250, 1,250 or 12.50.");
        const QString stays = kept.trimmed().isEmpty() ? QStringLiteral("the field keeps no value")
                                                       : kept.trimmed() + QStringLiteral(" is kept");
        return QVariantMap{
            {QStringLiteral("ok"), false},
            {QStringLiteral("message"), reason + QStringLiteral(", ") + stays + QStringLiteral(". ") + hint}};
    };

    if (text.trimmed().isEmpty()) {
        if (rule.value(QStringLiteral("emptyAllowed")).toBool())
            return QVariantMap{{QStringLiteral("ok"), true}, {QStringLiteral("empty"), true}};
        return refuse(QStringLiteral("No number typed"));
    }
    const QString shown = QLatin1Char('"') + text.trimmed() + QLatin1Char('"');
    const std::optional<utils::TypedNumber> number = utils::read_typed_number(text);
    if (!number)
        return refuse(shown + QStringLiteral(" is not a number"));
    // Judged by value, not by spelling: 2.0 passes and 2.5 is refused.
    if (whole && number->value != std::trunc(number->value))
        return refuse(shown + QStringLiteral(" is not a whole number"));
    // Both bounds are inclusive: with a minimum of 1, 1 passes and 0.99 is refused.
    if (minimum && number->value < *minimum)
        return refuse(shown + QStringLiteral(" is less than ") + bound_text(*minimum));
    if (maximum && number->value > *maximum)
        return refuse(shown + QStringLiteral(" is more than ") + bound_text(*maximum));
    QVariant value = number->value;
    QString plain = number->plain;
    // A whole number goes to QML (and on to the stored settings) as an integer, its text without
    // a fraction ("1.0" is 1).
    if (whole && std::fabs(number->value) < 9e15) {
        // Below 9e15 a double holds every whole number exactly (up to 2^53, about 9.007e15), so
        // the cast loses nothing. Larger values stay a double with the reader's own text.
        value = qlonglong(number->value);
        plain = QString::number(qlonglong(number->value));
    }
    return QVariantMap{{QStringLiteral("ok"), true},
                       {QStringLiteral("empty"), false},
                       {QStringLiteral("value"), value},
                       {QStringLiteral("text"), plain}};
}

} // namespace gui
