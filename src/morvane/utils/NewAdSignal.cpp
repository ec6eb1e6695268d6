/*
 * Announces a value twice, first as text on standard output and then as a Qt signal. The text
 * comes from printed_form(), which calls itself for the members of lists and maps. Since printing
 * comes first, the text is out before a directly connected callback starts.
 */
#include "morvane/utils/NewAdSignal.h"

#include <QMetaType>
#include <iostream>

namespace morvane::utils {

NewAdSignal::NewAdSignal(std::function<void(const QVariant&)> callback) : QObject(nullptr) {
    if (callback)
        connect(this, &NewAdSignal::new_data, std::move(callback));
}

void NewAdSignal::emit_value(const QVariant& value) {
    // Built as one string and written with a single insertion, so output of other threads is less
    // likely to land between its parts.
    const std::string text = "Emitting value\n" + printed_form(value).toStdString() + "\n";
    std::cout << text << std::flush;
    emit new_data(value);
}

QString printed_form(const QVariant& value, bool nested) {
    if (!value.isValid() || value.isNull())
        return QStringLiteral("None");
    if (value.canConvert<QObject*>() && value.userType() == QMetaType::QObjectStar) {
        const QObject* o = value.value<QObject*>();
        return o ? QStringLiteral("<%1 object>").arg(QString::fromLatin1(o->metaObject()->className()))
                 : QStringLiteral("None");
    }
    switch (value.userType()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QString:
        return nested ? QLatin1Char('\'') + value.toString() + QLatin1Char('\'') : value.toString();
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList parts;
        for (const QVariant& v : value.toList())
            parts << printed_form(v, true);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    // QVariantMap iterates in key order, so entries come out sorted: b = 1 and a = "x" print as
    // {'a': 'x', 'b': 1}.
    case QMetaType::QVariantMap: {
        QStringList parts;
        const QVariantMap m = value.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            parts << QLatin1Char('\'') + it.key() + QStringLiteral("': ") + printed_form(it.value(), true);
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    default:
        break;
    }
    // Pointers to QObject subclasses can carry a type id of their own and so miss the exact test
    // above; this catches them.
    if (value.canConvert<QObject*>()) {
        const QObject* o = value.value<QObject*>();
        if (o)
            return QStringLiteral("<%1 object>").arg(QString::fromLatin1(o->metaObject()->className()));
    }
    return value.toString();
}

} // namespace morvane::utils
