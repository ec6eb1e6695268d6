// Recognised lines made into records, and the column names both readers know.
#include "gui/parse/ParseInternal.h"

#include "object/view/Viewtify.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

namespace parse {

namespace {

// "Part No." becomes "partno" and "P/N" becomes "pn", so spelling variants of a heading meet in
// one form.
QString normalised(const QString& name) {
    QString out;
    for (const QChar c : name.toLower())
        if (c.isLetterOrNumber())
            out += c;
    return out;
}

// Only the name is normalised, so candidates must be written in lower case with letters and digits
// alone. A heading of mere punctuation matches nothing.
bool in_set(const QString& name, std::initializer_list<const char*> names) {
    const QString n = normalised(name);
    if (n.isEmpty())
        return false;
    for (const char* candidate : names)
        if (n == QLatin1String(candidate))
            return true;
    return false;
}

} // namespace

bool names_part_number(const QString& name) {
    return in_set(name, {"pn", "partnumber", "partno", "partnum", "partnr", "part", "pnumber", "mpn",
                         "partnumbers", "itempn", "itempartnumber", "requestedpn", "requestedpartnumber"});
}

bool names_quantity(const QString& name) {
    return in_set(name, {"qty", "quantity", "qnty", "quant", "qtyreq", "qtyrequested", "requestedqty",
                         "requestedquantity", "reqqty", "qtyneeded", "quantityrequired", "qtyrequired"});
}

bool names_description(const QString& name) {
    return in_set(name, {"desc", "description", "descr", "partdescription", "itemdescription", "partname",
                         "name", "nomenclature"});
}

bool is_quantity(const QString& field) {
    // Accepts "10", "x5", "2.5 EA" and "1,000 pcs"; refuses "10 kg", and also "1,000,000" because
    // only one separator is allowed.
    static const QRegularExpression re(QStringLiteral("^x?\\d{1,9}(?:[.,]\\d+)?\\s*(?:ea|pcs?|units?|x)?$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(field.trimmed()).hasMatch();
}

bool is_part_number(const QString& field) {
    // The field is not trimmed here, so a surrounding blank makes it fail. "AN3-5" passes and
    // "BOLT" does not, for want of a digit. A bare "25" passes both this test and is_quantity, so
    // callers must decide by context.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9\\-./#+]*$"));
    if (field.size() < 2 || field.size() > 60 || !re.match(field).hasMatch())
        return false;
    for (const QChar c : field)
        if (c.isDigit())
            return true;
    return false;
}

QString clean_cell(const QString& text) {
    QString t = text;
    t.replace(QChar(0x00a0), QLatin1Char(' '));
    return t.simplified();
}

Lines make_lines(const std::vector<ParsedLine>& lines, const object::RecordKind& cls) {
    Lines out;
    out.reserve(lines.size());
    QThread* appThread = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr;
    for (const ParsedLine& l : lines) {
        std::shared_ptr<object::Viewtify> record = cls.create();
        if (!record)
            throw ParseError(("Item lines of the class " + cls.name() + " cannot be made").toStdString());
        record->setProperty("pn", l.pn);
        // An empty quantity or description is not written, so the record keeps whatever value it
        // was created with.
        if (!l.qty.isEmpty())
            record->setProperty("qty", l.qty);
        if (!l.desc.isEmpty())
            record->setProperty("desc", l.desc);
        // A QObject can be pushed to another thread only from the one it lives in, so the move is
        // made here, by the creating thread, and after the properties are set.
        if (appThread && record->thread() != appThread)
            record->moveToThread(appThread);
        out.push_back(std::move(record));
    }
    return out;
}

QString describe_lines(const Lines& lines) {
    QStringList parts;
    // A null entry is written as "None" instead of being followed.
    for (const auto& l : lines)
        parts << (l ? l->repr_text() : QStringLiteral("None"));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace parse
