// The marketplace's RFQ notification mail: its eight details, by label.
#include "gui/parse/ParseInternal.h"

#include "lib/html/HtmlDocument.h"

namespace parse {

namespace {

// "Company:" and "company" name one label.
QString label_key(QString text) {
    text = clean_cell(text);
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed().toLower();
}

} // namespace

const QStringList& rfq_mail_labels() {
    static const QStringList labels{QStringLiteral("company"), QStringLiteral("city"),
                                    QStringLiteral("country"), QStringLiteral("address"),
                                    QStringLiteral("contact"), QStringLiteral("email"),
                                    QStringLiteral("phone"),   QStringLiteral("rfq #")};
    return labels;
}

QMap<QString, QString> parse_partsbase_rfq_email(const std::vector<vx::html::Document>& pages) {
    if (pages.empty())
        throw ParseError("The marketplace mail has no page");
    const vx::html::Element& page = pages.front();
    QMap<QString, QString> found;
    // Rows: a label cell and its value in the next cell.
    for (const vx::html::Element& tr : page.find_all(QStringLiteral("tr"))) {
        std::vector<vx::html::Element> cells;
        for (const vx::html::Element& c : tr.children())
            if (c.name() == QLatin1String("td") || c.name() == QLatin1String("th"))
                cells.push_back(c);
        for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
            const QString key = label_key(cells[i].text());
            if (rfq_mail_labels().contains(key) && found.value(key).isEmpty())
                found.insert(key, clean_cell(cells[i + 1].text()));
        }
    }
    // Pieces "label: value".
    for (const QString& piece : page.strings()) {
        const int colon = piece.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString key = label_key(piece.left(colon));
        if (rfq_mail_labels().contains(key) && found.value(key).isEmpty())
            found.insert(key, clean_cell(piece.mid(colon + 1)));
    }
    // A label the mail shows without a value (a buyer who gave no phone) reads as an empty text.
    for (const QString& label : rfq_mail_labels())
        if (!found.contains(label))
            throw ParseError(
                QStringLiteral("The marketplace mail has no \"%1\" label").arg(label).toStdString());
    return found;
}

} // namespace parse
