/*
 * Picks subject, body and sender out of posted documents by first-match searches on tag and
 * attribute, class or id. A search without a result gives an element that tests false; the readers
 * turn that into a ReaderError through `missing`, except for Proton's sender, whose absence is
 * logged. Document order matters: the first one is the page itself, and proton_parser takes the
 * message from the second.
 */
#include "gui/backend/intake/MailReaders.h"

#include "logger/Logger.h"
#include "object/models/UserConfig.h"

#include <QDir>
#include <QFile>
#include <QVariantList>

namespace gui::backend::intake {

namespace {

using vx::html::Element;
using vx::html::Query;

// The nullopt asks only that the attribute is there, whatever its value; first_with_id passes a
// value and so compares it.
Element first_with_attr(const Element& root, const QString& tag, const QString& attr) {
    return root.find(Query{tag, {{attr, std::nullopt}}, {}, {}, true, 1});
}

Element first_with_class(const Element& root, const QString& tag, const QString& cls) {
    return root.find(Query{tag, {}, cls, {}, true, 1});
}

Element first_with_id(const Element& root, const QString& tag, const QString& id) {
    return root.find(Query{tag, {{QStringLiteral("id"), id}}, {}, {}, true, 1});
}

[[noreturn]] void missing(const QString& what) {
    throw ReaderError(QStringLiteral("The page has no %1").arg(what).toStdString());
}

// The order of the chain matters: the permissions are narrowed before any text is written, and
// when that step fails the text is not written at all.
void write_trace(const QString& text) {
    QFile f(QDir::current().filePath(QStringLiteral("email_body.txt")));
    const bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                    f.write(text.toUtf8()) >= 0;
    if (!ok)
        LOG_WARNING(vx::log::get_logger(QStringLiteral("plugin")),
                    QStringLiteral("email_body.txt cannot be written: ") + f.errorString());
}

} // namespace

QStringList stripped_pieces(const Element& element) {
    QStringList out;
    // Only the ends are stripped: "  Part  No " becomes "Part  No", with its inner blanks kept.
    for (const QString& piece : element.strings()) {
        const QString s = piece.trimmed(); // QChar::isSpace: Unicode white space, U+00A0 included
        if (!s.isEmpty())
            out << s;
    }
    return out;
}

MailPage google_parser(const Pages& pages) {
    if (pages.empty())
        throw ReaderError("No page was posted");
    const Element& doc = pages.front();
    MailPage out;
    Element heading = first_with_attr(doc, QStringLiteral("h2"), QStringLiteral("data-thread-perm-id"));
    // The second attribute is tried only when no heading carries the first; the error comes when
    // both searches fail.
    if (!heading)
        heading = first_with_attr(doc, QStringLiteral("h2"), QStringLiteral("data-legacy-thread-id"));
    if (!heading)
        missing(QStringLiteral("thread heading"));
    out.subject = heading.text();
    out.body = first_with_attr(doc, QStringLiteral("div"), QStringLiteral("data-message-id"));
    if (!out.body)
        missing(QStringLiteral("message (a div with data-message-id)"));
    const Element card = first_with_attr(doc, QStringLiteral("img"), QStringLiteral("data-hovercard-id"));
    if (!card)
        missing(QStringLiteral("sender (an img with data-hovercard-id)"));
    // Removes each pair of a backslash and a double quote, so \"name\" becomes name; a quote
    // without a backslash stays.
    out.sender = card.get(QStringLiteral("data-hovercard-id")).remove(QStringLiteral("\\\""));
    return out;
}

MailPage proton_parser(const Pages& pages, const QStringList& generic) {
    if (pages.empty())
        throw ReaderError("No page was posted");
    MailPage out;
    const Element frame = first_with_attr(pages[0], QStringLiteral("iframe"), QStringLiteral("data-subject"));
    if (!frame)
        missing(QStringLiteral("subject (an iframe with data-subject)"));
    out.subject = frame.get(QStringLiteral("data-subject"));
    // Tested after the subject, so a page without the iframe is reported as such even when the
    // second document is lacking too.
    if (pages.size() < 2)
        throw ReaderError("The message frame was not posted");
    out.body = first_with_id(pages[1], QStringLiteral("div"), QStringLiteral("proton-root"));
    if (!out.body)
        missing(QStringLiteral("message (the div \"proton-root\")"));
    out.body_text = stripped_pieces(out.body).join(QString());
    // Written before the sender is looked for, so the trace exists even when no sender is found.
    write_trace(out.body_text);

    const Element address =
        first_with_class(pages[0], QStringLiteral("span"), QStringLiteral("message-recipient-item-address"));
    bool found = bool(address);
    if (address) {
        // The angle brackets must go before the comparison below, which is for the exact text:
        // "<name>" would not match a listed "name".
        out.sender = address.text().remove(QLatin1Char('<')).remove(QLatin1Char('>'));
        if (generic.contains(*out.sender)) {
            const Element label = first_with_class(pages[0], QStringLiteral("bdi"),
                                                   QStringLiteral("message-recipient-item-label"));
            found = bool(label);
            // Without a label the sender keeps the generic address, but `found` is false by then
            // and the error is still logged.
            if (label)
                out.sender = label.text();
        }
    }
    if (!found)
        LOG_ERROR(vx::log::get_logger(QStringLiteral("plugin")),
                  QStringLiteral("Error email not found in parser of proton"));
    return out;
}

MailPage web_parser(const Pages& pages) {
    if (pages.empty())
        throw ReaderError("No page was posted");
    MailPage out;
    out.body = pages.front();
    // Set to an empty text on purpose: an optional without a value would say that a reader looked
    // for a sender and found none.
    out.sender = QString();
    return out;
}

QStringList generic_emails() {
    QStringList out;
    const object::SettingsDocument cfg = object::get_cfg();
    if (!cfg)
        return out;
    // A missing "email" section or key turns into an empty map or list on conversion, so the loop
    // then simply does not run.
    for (const QVariant& v :
         cfg->value(QStringLiteral("email")).toMap().value(QStringLiteral("generic_emails")).toList())
        if (!v.toString().isEmpty())
            out << v.toString();
    return out;
}

} // namespace gui::backend::intake
