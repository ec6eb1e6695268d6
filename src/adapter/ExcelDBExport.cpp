// ExcelDB: records and their lines as one table, written to an xlsx file or the clipboard.
#include "adapter/ExcelDB.h"

#include "lib/orm/Record.h"
#include "lib/text/PyFloat.h"
#include "lib/xlsx/Workbook.h"
#include "object/models/Customer.h"
#include "object/view/av_item/AVItemView.h"
#include "object/view/av_trans/AVTransView.h"
#include "object/view/model_list/ModelList.h"
#include "utils/FileUtils.h"
#include "utils/Utils.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>
#include <stdexcept>

namespace adapter {

using object::Viewtify;

namespace {

// An insertion-ordered mapping: assigning to a name already present keeps its place.
class RowDict {
public:
    // Names and values sit in parallel lists, so a new name appends to both. A name already
    // present only has its value replaced, which lets one RowDict be refilled for every line of a
    // record without its columns moving.
    void set(const QString& name, const QVariant& value) {
        const int at = m_names.indexOf(name);
        if (at >= 0) {
            m_values[at] = value;
        } else {
            m_names << name;
            m_values << value;
        }
    }
    // Turns the names into variants because the header row is stored in the table as an ordinary
    // row of cells.
    QVariantList names() const {
        QVariantList out;
        for (const QString& n : m_names)
            out << n;
        return out;
    }
    const QVariantList& values() const { return m_values; }

private:
    // m_names[i] labels m_values[i]; set() is the one place that grows them, and it must grow
    // both.
    QStringList m_names;
    QVariantList m_values;
};

// Records that are exported as one row themselves. Any other record must be a document, and
// export_table goes through its lines instead.
bool is_own_line(QObject* record) {
    return qobject_cast<object::AVItemView*>(record) || qobject_cast<object::Company*>(record) ||
           qobject_cast<object::Contact*>(record);
}

// Headers carry no leading underscore but the stored fields do: header "qty" reads field "_qty". A
// record without that field, or an object that is no Viewtify, gives an invalid variant, which
// both outputs write as an empty cell.
QVariant record_value(QObject* line, const QString& header) {
    auto* view = qobject_cast<Viewtify*>(line);
    if (!view)
        return {};
    const QString attr = QLatin1Char('_') + header;
    if (!view->record().meta().find(attr))
        return {};
    return view->record().value(attr);
}

// The default headers when the user chose none: the attributes of the line's stored fields, passed
// through utils::get_properties. record_value later puts the underscore in front of each again.
QStringList stored_names(QObject* line) {
    auto* view = qobject_cast<Viewtify*>(line);
    if (!view)
        return {};
    QStringList names;
    for (const orm::Field* f : view->record().meta().fields())
        names << f->attr;
    return utils::get_properties(names);
}

// Text form of a cell, used for the whole clipboard text and for the xlsx cells that are neither
// numbers, booleans nor dates. A linked record shows its repr_text, another object its objectName,
// and a null pointer an empty text.
QString value_as_text(const QVariant& v) {
    switch (v.userType()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Double:
        return QString::fromStdString(vx::py_float_repr(v.toDouble()));
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QObjectStar: {
        QObject* o = v.value<QObject*>();
        if (auto* r = qobject_cast<Viewtify*>(o))
            return r->repr_text();
        return o ? o->objectName() : QString();
    }
    default:
        return v.toString();
    }
}

} // namespace

// Width of the widest row, and 0 for a table without rows; both outputs use it for the numbered
// label row.
int ExcelDB::ExportTable::columns() const {
    int n = 0;
    for (const QVariantList& r : rows)
        n = std::max(n, int(r.size()));
    return n;
}

// Builds one row per line, with the parent columns first and the line's headers after them. The
// headers are fixed by the first line met, so a later line of another class fills the columns it
// knows and leaves the others empty. With no lines at all the table stays empty, without even a
// header row.
ExcelDB::ExportTable ExcelDB::export_table(const std::vector<QObject*>& trans_list,
                                           const std::optional<QStringList>& user_headers,
                                           const QStringList& parent_children_headers, bool skip_items) {
    ExportTable table;
    QStringList headers;
    bool headers_added = false;
    bool header_row_written = false;
    for (QObject* record : trans_list) {
        // One dictionary serves all lines of a record: the parent values are set once and repeat
        // on each of its rows, while the line's own values are overwritten in place.
        RowDict user_dict;
        for (const QString& path : parent_children_headers) {
            // Dots become underscores in the column name: the path "rfq.customer_ref" is read from
            // the record and shown as "trans_rfq_customer_ref".
            QString name = path;
            name.replace(QLatin1Char('.'), QLatin1Char('_'));
            user_dict.set(QStringLiteral("trans_") + name, utils::rgetattr(record, path));
        }
        std::vector<QObject*> lines;
        if (skip_items || is_own_line(record)) {
            lines.push_back(record);
        } else {
            auto* doc = qobject_cast<object::AVTransView*>(record);
            // A record that has no line list ends the export with an exception, whereas a document
            // whose list is empty simply adds no rows.
            if (!doc || !doc->items())
                throw std::invalid_argument(QStringLiteral("%1 has no lines to export")
                                                .arg(QString::fromLatin1(record->metaObject()->className()))
                                                .toStdString());
            for (const object::RecordRef& line : *doc->items())
                lines.push_back(line.get());
        }
        for (QObject* line : lines) {
            if (!headers_added) {
                headers = user_headers ? *user_headers : stored_names(line);
                headers_added = true;
            }
            // Every header gets this line's value, or an empty cell: nothing carries over.
            for (const QString& h : headers)
                user_dict.set(h, record_value(line, h));
            // The header row can only be taken now, after the first line has filled the
            // dictionary, because its names and their order come from there.
            if (!header_row_written) {
                table.rows.append(user_dict.names());
                header_row_written = true;
            }
            table.rows.append(user_dict.values());
        }
    }
    return table;
}

// Tab-separated text that starts with a row of column numbers, such as "0", "1", "2", followed by
// the table's rows. A table without rows gives an empty text.
QString ExcelDB::export_text(const ExportTable& table) {
    const int n = table.columns();
    QString out;
    auto cell = [](const QString& text) {
        // Tabs and line breaks would split a cell when pasted, so such a cell is put in quotes and
        // its own quotes are doubled: 5" pipe becomes "5"" pipe".
        if (!text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('"')) &&
            !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
            return text;
        QString quoted = text;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + quoted + QLatin1Char('"');
    };
    QStringList labels;
    for (int c = 0; c < n; ++c)
        labels << QString::number(c);
    if (n > 0)
        out += labels.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const QVariantList& row : table.rows) {
        QStringList cells;
        // A row shorter than the widest one is padded with empty cells, so each line has the same
        // number of tabs.
        for (int c = 0; c < n; ++c)
            cells << (c < row.size() ? cell(value_as_text(row[c])) : QString());
        out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}

void ExcelDB::export_(const std::vector<QObject*>& trans_list, const QString& excel_dir,
                      const std::optional<QStringList>& user_headers,
                      const QStringList& parent_children_headers, bool skip_items) {
    // The table is built before the target is looked at, so a record that cannot be exported
    // throws before the clipboard or a file is touched.
    const ExportTable table = export_table(trans_list, user_headers, parent_children_headers, skip_items);
    if (excel_dir.isEmpty()) {
        // The cast fails when the program runs with a plain QCoreApplication or with no
        // application object; the clipboard belongs to QGuiApplication.
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (!app)
            throw std::runtime_error("There is no clipboard without the desktop's application object");
        if (QThread::currentThread() != app->thread())
            throw std::logic_error("The clipboard is set from the GUI thread only");
        QGuiApplication::clipboard()->setText(export_text(table));
        return;
    }
    // The ending is added before the URL is turned into a path, so file URLs and plain paths are
    // treated alike.
    QString destination = excel_dir;
    if (!destination.endsWith(QLatin1String(".xlsx")))
        destination += QStringLiteral(".xlsx");
    const QString path = utils::uri_to_path(destination);

    vx::xlsx::Workbook wb;
    wb.renameSheet(QStringLiteral("Sheet"), QStringLiteral("Sheet1"));
    vx::xlsx::Worksheet& ws = wb.sheet(0);
    vx::xlsx::Styles& st = wb.styles();
    vx::xlsx::Style label;
    label.font.bold = true;
    vx::xlsx::BorderSide thin;
    thin.style = QStringLiteral("thin");
    label.border.left = label.border.right = label.border.top = label.border.bottom = thin;
    label.alignment.horizontal = QStringLiteral("center");
    label.alignment.vertical = QStringLiteral("top");
    const int labelStyle = st.addStyle(label);
    // A date cell holds a number in xlsx, so without a number format of its own it would be shown
    // as that number.
    const int dateStyle = st.withNumberFormat(0, QStringLiteral("YYYY-MM-DD"));
    const int dateTimeStyle = st.withNumberFormat(0, QStringLiteral("YYYY-MM-DD HH:MM:SS"));
    const int n = table.columns();
    // Worksheet row 1 holds the column numbers from 0, like the first line of the clipboard text.
    // Worksheet columns count from 1, hence c + 1.
    for (int c = 0; c < n; ++c)
        ws.setValue(1, c + 1, qlonglong(c), labelStyle);
    // The table starts below the labels: its header row lands in worksheet row 2 and the first
    // line in row 3.
    int row = 2;
    for (const QVariantList& values : table.rows) {
        for (int c = 0; c < values.size(); ++c) {
            const QVariant& v = values[c];
            switch (v.userType()) {
            case QMetaType::UnknownType:
                // No value leaves the cell unwritten.
                break;
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
                ws.setValue(row, c + 1, v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Bool:
                ws.setValue(row, c + 1, v);
                break;
            case QMetaType::QDate:
                ws.setValue(row, c + 1, v, dateStyle);
                break;
            case QMetaType::QDateTime:
                ws.setValue(row, c + 1, v, dateTimeStyle);
                break;
            default:
                // Text is stored as text: a value beginning with "=" is never a formula.
                ws.setValue(row, c + 1, value_as_text(v));
                break;
            }
        }
        ++row;
    }
    wb.save(path);
}

} // namespace adapter
