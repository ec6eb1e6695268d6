#pragma once
// NumberRule: the number fields' reading of a committed text (QML singleton `NumberRule` of the
// module "Vandrelix" 1.0). Every number field of the windows hands its text here, so the one number
// rule of utils::read_typed_number reads prices, charges, counts and numeric settings alike;
// the QML reads no number itself.
//
// read(text, rule) takes the field's rule as a mapping: `whole` (a whole number is asked for),
// `emptyAllowed` (an empty text is a value: the owner's "none"), `minimum`, `maximum` (numbers,
// absent for none) and `kept` (the text of the value the owner holds, named in a refusal). It
// answers {ok: true, empty: true} for an empty text that is allowed, {ok: true, value, text} for a
// number (text: its plain decimal form, "1250", "12.50"), and {ok: false, message} for a refusal
// whose message names the text, says the held value stays and what to type instead.
#include <QObject>
#include <QString>
#include <QVariantMap>

class QJSEngine;
class QQmlEngine;

namespace gui {

class NumberRule : public QObject {
    Q_OBJECT

public:
    explicit NumberRule(QObject* parent = nullptr);

    Q_INVOKABLE QVariantMap read(const QString& text, const QVariantMap& rule) const;

    // The singleton's maker for qmlRegisterSingletonType.
    static QObject* make(QQmlEngine* engine, QJSEngine* scriptEngine);
};

} // namespace gui
