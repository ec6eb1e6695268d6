/*
 * Turns loosely typed values, mostly QVariants, into stored, displayed or dotted-path form and
 * back. Dotted reads repeat getattr for each path part, and a dotted write reads the prefix the
 * same way before it touches the last attribute. Nested settings are walked recursively into a
 * list of pairs, from which the map form is built. The two date functions convert in opposite
 * directions, and the price field function chains the comma, dot and number helpers. Bad input
 * mostly ends in an exception, while unreadable numbers become integer 0.
 */
#include "utils/Utils.h"

#include "utils/DateParser.h"
#include "utils/NumberText.h"

#include <QDateTime>
#include <QMetaProperty>
#include <QObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <chrono>
#include <iostream>

namespace utils {

// ---- Setter wrapper ----------------------------------------------------------------------------

QString sanitize_value(const QString& a) {
    // The replacement is one for one, so the length stays the same: "a\n\nb" becomes "a", two
    // spaces, "b".
    QString out = a;
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

QVariant sanitize_value(const QVariant& a) {
    // Only a variant that holds a QString is cleaned; a string list or a map passes through with
    // its inner texts untouched.
    if (a.userType() == QMetaType::QString)
        return sanitize_value(a.toString());
    return a;
}

// ---- Property names ----------------------------------------------------------------------------

QStringList get_properties(const QStringList& concrete_field_names, bool raw) {
    QStringList out;
    for (const QString& name : concrete_field_names)
        out << (!raw && name.startsWith(QLatin1Char('_')) ? name.mid(1) : name);
    return out;
}

QStringList get_form_properties(const QMetaObject* target_object, const QStringList& exclude) {
    if (!target_object)
        throw std::invalid_argument("get_form_properties needs a class");
    QStringList out;
    for (const QMetaObject* cls = target_object; cls && cls != &QObject::staticMetaObject;
         cls = cls->superClass()) {
        // Qt numbers inherited properties first, so the superclass's count is the index of the
        // first property this class declares. If a base ends at count 3 and its subclass at 4, the
        // subclass round visits index 3 alone and the base's own come in a later round. Starting
        // at 0 would list inherited names again for every level.
        const int first = cls->superClass() ? cls->superClass()->propertyCount() : 0;
        for (int i = first; i < cls->propertyCount(); ++i) {
            const QMetaProperty p = cls->property(i);
            const QString name = QString::fromLatin1(p.name());
            if (p.isWritable() && !exclude.contains(name))
                out << name;
        }
    }
    return out;
}

// ---- Dotted paths -------------------------------------------------------------------------------

namespace {

// Two results are needed because a null object pointer is still of object type: isObject is then
// true while the returned pointer is null. Callers that only test the pointer treat it like a
// value that is no object.
QObject* as_object(const QVariant& v, bool* isObject) {
    *isObject = QMetaType::typeFlags(v.userType()) & QMetaType::PointerToQObject;
    return *isObject ? v.value<QObject*>() : nullptr;
}

QString type_name(const QVariant& v) {
    bool isObject = false;
    if (QObject* o = as_object(v, &isObject))
        return QString::fromLatin1(o->metaObject()->className());
    // A null object pointer and an invalid variant get the same name in error texts.
    if (!v.isValid() || isObject)
        return QStringLiteral("NoneType");
    return QString::fromLatin1(v.typeName());
}

[[noreturn]] void no_attribute(const QVariant& obj, const QString& name) {
    throw AttributeError(
        QStringLiteral("'%1' object has no attribute '%2'").arg(type_name(obj), name).toStdString());
}

} // namespace

QVariant object_value(QObject* obj) {
    return QVariant::fromValue(obj);
}

QVariant getattr(const QVariant& obj, const QString& name) {
    bool isObject = false;
    if (QObject* o = as_object(obj, &isObject)) {
        const QByteArray key = name.toUtf8();
        // Existence is tested first because QObject::property returns an invalid variant for an
        // unknown name, which could not be told from a property whose value is invalid.
        if (o->metaObject()->indexOfProperty(key.constData()) >= 0 || o->dynamicPropertyNames().contains(key))
            return o->property(key.constData());
        no_attribute(obj, name);
    }
    if (obj.userType() == QMetaType::QVariantMap) {
        const QVariantMap m = obj.toMap();
        // The iterator separates a missing key from a key stored with an invalid value; the latter
        // is returned as found.
        const auto it = m.constFind(name);
        if (it != m.constEnd())
            return *it;
    } else if (obj.userType() == QMetaType::QVariantHash) {
        const QVariantHash h = obj.toHash();
        const auto it = h.constFind(name);
        if (it != h.constEnd())
            return *it;
    }
    // Reached for a missing key, for values that are neither object nor mapping, and for a null
    // object pointer.
    no_attribute(obj, name);
}

QVariant rgetattr(const QVariant& obj, const QString& attr) {
    QVariant cur = obj;
    // An empty path still splits into one empty part, so it looks up the name "" and does not
    // return obj itself.
    for (const QString& part : attr.split(QLatin1Char('.')))
        cur = getattr(cur, part);
    return cur;
}

QVariant rgetattr(const QVariant& obj, const QString& attr, const QVariant& default_) {
    QVariant cur = obj;
    for (const QString& part : attr.split(QLatin1Char('.'))) {
        try {
            cur = getattr(cur, part);
        } catch (const AttributeError&) {
            // The walk does not stop here; the remaining parts are looked up on the default. With
            // path "a.b", no "a" and default 5, the first step gives 5, the second finds no "b" on
            // 5 and gives 5 again. A mapping as default that holds "b" would yield that entry
            // instead.
            cur = default_;
        }
    }
    return cur;
}

QVariant rgetattr(QObject* obj, const QString& attr) {
    return rgetattr(object_value(obj), attr);
}
QVariant rgetattr(QObject* obj, const QString& attr, const QVariant& default_) {
    return rgetattr(object_value(obj), attr, default_);
}

void rsetattr(const QVariant& obj, const QString& attr, const QVariant& val) {
    // Splits at the last dot: "a.b.c" reads "a.b" and sets "c" on the result, while ".x" has its
    // dot at 0 and sets "x" on obj.
    const int dot = attr.lastIndexOf(QLatin1Char('.'));
    // An empty prefix (no dot, or a path that starts with its only dot) names the object itself.
    const QVariant target = dot <= 0 ? obj : rgetattr(obj, attr.left(dot));
    const QString name = dot < 0 ? attr : attr.mid(dot + 1);
    bool isObject = false;
    QObject* o = as_object(target, &isObject);
    if (!o)
        throw AttributeError(QStringLiteral("cannot set attribute '%1' on a '%2' value")
                                 .arg(name, type_name(target))
                                 .toStdString());
    const QByteArray key = name.toUtf8();
    const int index = o->metaObject()->indexOfProperty(key.constData());
    // Declared properties are written through the meta-property because its result reports a
    // refused value. QObject::setProperty also returns false when it merely adds a dynamic
    // property, so its result could not serve for both cases.
    if (index >= 0) {
        if (!o->metaObject()->property(index).write(o, val))
            throw AttributeError(QStringLiteral("can't set attribute '%1' of '%2'")
                                     .arg(name, type_name(target))
                                     .toStdString());
        return;
    }
    // An invalid val removes a dynamic property of this name, by Qt's rule for setProperty.
    o->setProperty(key.constData(), val); // a new attribute, as on any plain object
}

void rsetattr(QObject* obj, const QString& attr, const QVariant& val) {
    rsetattr(object_value(obj), attr, val);
}

// ---- Nested settings ---------------------------------------------------------------------------

namespace {

bool is_mapping(const QVariant& v) {
    return v.userType() == QMetaType::QVariantMap || v.userType() == QMetaType::QVariantHash;
}

// Appends the leaves below mapping to out, with path as the prefix of their names; {"a": {"b": 1,
// "c": {}}} adds only "a.b" = 1. A map is walked in key order, a hash in no defined order.
void recursive_parsing(const QString& path, const QVariant& mapping, DotPairs& out) {
    const auto visit = [&](const QString& key, const QVariant& value) {
        const QString p = path.isEmpty() ? key : path + QLatin1Char('.') + key;
        if (is_mapping(value)) {
            recursive_parsing(p, value, out);
            return;
        }
        // Two routes can give one path: a literal key "a.b" beside a nested "a" holding "b". The
        // later value wins but keeps the earlier position, so paths in out stay unique. The scan
        // is linear, which makes the whole walk quadratic in the number of leaves.
        for (auto& entry : out) {
            if (entry.first == p) {
                entry.second = value;
                return;
            }
        }
        out.append({p, value});
    };
    if (mapping.userType() == QMetaType::QVariantMap) {
        const QVariantMap m = mapping.toMap();
        for (auto it = m.constBegin(); it != m.constEnd(); ++it)
            visit(it.key(), it.value());
    } else {
        const QVariantHash h = mapping.toHash();
        for (auto it = h.constBegin(); it != h.constEnd(); ++it)
            visit(it.key(), it.value());
    }
}

} // namespace

DotPairs convert_yaml_object_to_dot_pairs(const QVariantMap& yaml_object) {
    DotPairs out;
    recursive_parsing(QString(), yaml_object, out);
    return out;
}

QVariantMap convert_yaml_object_to_dot(const QVariantMap& yaml_object) {
    QVariantMap out;
    // The paths are already unique, so no insert overwrites another; the order of the walk gives
    // way to the map's key order.
    for (const auto& [key, value] : convert_yaml_object_to_dot_pairs(yaml_object))
        out.insert(key, value);
    return out;
}

// ---- Dates -------------------------------------------------------------------------------------

QVariant date_field_manager(const QVariant& user_date, const QDate& today) {
    if (user_date.userType() == QMetaType::QString) {
        const QString text = user_date.toString();
        if (text.trimmed().isEmpty())
            return QVariant(); // a cleared date field clears the date
        // The displayed form dd-mm-yyyy comes back day first.
        static const QRegularExpression shown(QStringLiteral("^\\s*[0-9]{1,2}-[0-9]{1,2}-[0-9]{4}\\s*$"));
        DateParseOptions options;
        // "03-04-2024" matches the pattern and is read as 3 April, giving "2024-04-03";
        // "03/04/2024" does not match and is read month first, giving "2024-03-04".
        options.dayfirst = shown.match(text).hasMatch();
        try {
            const QDateTime dt = parse_date(text, QDateTime(today, QTime(0, 0)), options);
            return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
        } catch (const DateParseError& e) {
            std::cout << "Exception while parsing date" << std::endl << e.what() << std::endl;
            // Rethrows the same exception, so the caller still learns that no date was set.
            throw;
        }
    }
    if (user_date.userType() == QMetaType::QDateTime)
        return user_date.toDateTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    throw std::invalid_argument("This shouldnt happen, error while setting date");
}

QString get_date_view(const QVariant& date_string) {
    QDate date;
    switch (date_string.userType()) {
    case QMetaType::QString: {
        // \z demands the very end of the text, whereas $ would also accept a trailing line feed.
        static const QRegularExpression stored(QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})\\z"));
        const auto m = stored.match(date_string.toString());
        if (m.hasMatch())
            date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // The pattern checks only the shape: "2024-02-30" matches, but QDate rejects it and it
        // ends here. "2024-2-5" passes and is shown as "05-02-2024".
        if (!date.isValid())
            throw std::invalid_argument("time data '" + date_string.toString().toStdString() +
                                        "' does not match format '%Y-%m-%d'");
        break;
    }
    case QMetaType::QDate:
        date = date_string.toDate();
        break;
    case QMetaType::QDateTime:
        date = date_string.toDateTime().date();
        break;
    default:
        throw std::invalid_argument("a date, a date-time or a stored date text is needed");
    }
    // Catches null or invalid QDate and QDateTime values, which would otherwise be shown as an
    // empty text.
    if (!date.isValid())
        throw std::invalid_argument("not a valid date");
    return date.toString(QStringLiteral("dd-MM-yyyy"));
}

// ---- Numbers -----------------------------------------------------------------------------------

QVariant extract_no(const QVariant& string) {
    if (is_number(string) || string.userType() == QMetaType::Bool)
        return string;
    if (!string.isValid())
        return 0;
    if (string.userType() != QMetaType::QString)
        throw std::invalid_argument("extract_no expects a number, a text or no value");
    QString text = string.toString();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    // The first alternative needs a digit and at least one more digit or dot, the second takes
    // ".5", the third a single digit. "ca. 12,50 EUR" yields "12.50": the dot after "ca" has no
    // digit behind it and is skipped. A run may hold several dots, so "1.234,5" yields "1.234.5".
    static const QRegularExpression re(QStringLiteral("[0-9]+[.,0-9]+|[0-9]*[.][0-9]+|[0-9]+"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return 0;
    // The match stays text so that a half-typed form such as "12." survives; converting it to a
    // number would lose the dot.
    return m.captured(0);
}

bool find_multiple_commas(const QString& string) {
    return string.count(QLatin1Char('.')) > 1;
}

QVariant price_field_manager(const QVariant& a, const QVariant& current_price) {
    QString typed = value_text(a);
    typed.replace(QLatin1Char(','), QLatin1Char('.'));
    // Commas are already dots here, so "1,2.3" counts as two decimal points and the old price is
    // kept.
    if (find_multiple_commas(typed))
        return current_price;
    if (typed == QLatin1String("."))
        return QStringLiteral("0.");
    if (typed.isEmpty())
        return QString();
    QString no = value_text(extract_no(typed));
    // Keeps a just-typed point when the extracted run stops before it: "5a." extracts "5" and
    // becomes "5.".
    if (typed.endsWith(QLatin1Char('.')) && !no.endsWith(QLatin1Char('.')))
        no += QLatin1Char('.');
    // Drops one leading zero from a whole number: "05" becomes "5" and a lone "0" becomes empty,
    // while "0.5" is kept because of its dot.
    if (no.startsWith(QLatin1Char('0')) && !no.contains(QLatin1Char('.')))
        no = no.mid(1);
    return no;
}

QVariant extract_price(const QVariant& string) {
    if (is_number(string) || string.userType() == QMetaType::Bool)
        return string;
    // A readable text comes back as a double, unlike extract_no, which returns text.
    if (const auto d = read_double(string.toString()))
        return *d;
    return 0;
}

QString gen_rand_str() {
    QString out;
    // bounded(26) gives 0 to 25, hence 'a' to 'z'. Nothing checks for repeats, so a caller that
    // needs unique names must compare them itself.
    for (int i = 0; i < 10; ++i)
        out += QLatin1Char(static_cast<char>('a' + QRandomGenerator::global()->bounded(26)));
    return out;
}

double get_unix_ts() {
    // This is the wall clock, which can be set back, so differences between two calls are not
    // reliable durations.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

} // namespace utils
