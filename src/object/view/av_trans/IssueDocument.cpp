/*
 * Turns a commercial document into a workbook built from a template folder and, on request,
 * converts that to PDF. issue_document reads the settings and the template, collects values and
 * cell addresses in the two lists of Run, writes them to the sheet in one call, claims the output
 * paths and saves. The document gets its new remarks and page fields after the save, so an earlier
 * failure leaves those unset. A failed PDF conversion is reported in the result instead of thrown.
 * issued_pdf_path works out the PDF path without issuing.
 */
#include "object/view/av_trans/IssueDocument.h"

#include "adapter/ExcelSheet.h"
#include "adapter/IssuedFiles.h"
#include "adapter/PDF.h"
#include "adapter/TemplateFile.h"
#include "config/Config.h"
#include "logger/Logger.h"
#include "object/Issue.h"
#include "object/models/UserConfig.h"
#include "object/view/av_trans/CommitView.h"
#include "object/view/customer/ContactView.h"
#include "object/view/model_list/ModelList.h"
#include "utils/FileUtils.h"
#include "utils/OnThread.h"
#include "utils/Progress.h"
#include "utils/TransIdGen.h"
#include "utils/Utils.h"

#include <QBuffer>
#include <QDir>
#include <QMetaObject>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>

namespace object {

namespace {

vx::log::Logger& issue_log() {
    // The logger is looked up at the first call and the reference is kept for later ones.
    static vx::log::Logger& l = vx::log::get_logger(QStringLiteral("issue"));
    return l;
}

// Serves the debug log, where an invalid value shows as "None" and can be told from an empty text.
QString plain_or_none(const QVariant& v) {
    return v.isValid() ? v.toString() : QStringLiteral("None");
}

// Runs fn on the thread of obj and waits for it; its error passes on.
void on_thread_of(QObject* obj, const std::function<void()>& fn) {
    if (!utils::run_on_thread_of(obj, fn))
        throw IssueError("The document's thread runs no event loop to take its changes");
}

// The names tested here become folder names below the templates directory, so a slash or ".."
// would lead to another folder. "a/b", ".." and an empty name throw; so does "a..b", because the
// dots are refused anywhere in the name.
void check_name(const char* what, const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1String("..")))
        throw IssueError(
            QStringLiteral("%1 '%2' is refused: it must be a folder name (not empty, no \"/\", no \"..\")")
                .arg(QString::fromLatin1(what), name)
                .toStdString());
}

// A relative setting counts from the install directory, not from the working directory, so the
// result does not depend on where the program was started.
QString absolute(const QString& path) {
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path
                                                      : config::install_dir() + QLatin1Char('/') + path);
}

// Goes down one map level per part of the path. A missing key and a plain value in the middle of
// the path both throw, and the message names the whole dotted path, not just the part that failed.
QVariant setting(const QVariantMap& root, const QStringList& path) {
    QVariant cur = root;
    for (const QString& part : path) {
        const QVariantMap m = cur.toMap();
        if (cur.userType() != QMetaType::QVariantMap || !m.contains(part))
            throw IssueError(
                QStringLiteral("The setting '%1' is missing").arg(path.join(QLatin1Char('.'))).toStdString());
        cur = m.value(part);
    }
    return cur;
}

// An empty text is refused like a wrong type, because the settings read through here are turned
// into paths.
QString setting_text(const QVariantMap& root, const QStringList& path) {
    const QVariant v = setting(root, path);
    if (v.userType() != QMetaType::QString || v.toString().isEmpty())
        throw IssueError(
            QStringLiteral("The setting '%1' must be a text").arg(path.join(QLatin1Char('.'))).toStdString());
    return v.toString();
}

// The output folder of an issue type, absolute.
QString issue_output_dir(const QVariantMap& cfg, const QString& issue_type) {
    return absolute(setting_text(cfg, {"issuing", issue_type, "output_dir"}));
}

// The issued workbook of a document: its reference with "/" as "-", in the output folder.
QString issued_spreadsheet_path(const QString& output_dir, QString our_ref) {
    // A "/" left in the reference would be taken as a folder: "12/034" becomes "12-034.xlsx".
    our_ref.replace(QLatin1Char('/'), QLatin1Char('-'));
    return QDir::cleanPath(output_dir + QLatin1Char('/') + our_ref + QStringLiteral(".xlsx"));
}

// A value as a cell takes it: records as their text form.
QVariant cell_value(const QVariant& v) {
    // A null pointer gives an invalid value, which stays in the list of cells. An object that is
    // no Viewtify gives its objectName; if that is empty, the filter for empty texts later drops
    // the entry.
    if (v.userType() == QMetaType::QObjectStar) {
        QObject* o = v.value<QObject*>();
        if (!o)
            return {};
        if (auto* r = qobject_cast<Viewtify*>(o))
            return r->repr_text();
        return o->objectName();
    }
    return v;
}

// The state of one issuing run. values and positions run in parallel, entry k of one belonging to
// entry k of the other, so they must grow and shrink together. The view and the progress are
// borrowed and must outlive the run.
struct Run {
    CommitView* view;
    utils::Progress& p;
    QString template_name;
    QString new_remarks;
    int page_counter = 1;
    // Stays 0 until the page count has been worked out, so "page" and "max_page" must not be read
    // before that.
    int max_page_count = 0;
    QVariantList values;
    QStringList positions;

    void add(const QVariant& value, const QString& at) {
        values.append(cell_value(value));
        positions.append(at);
    }

    // Resolves a template path against the document. A few names are answered here, and the rest
    // are read from the view by rgetattr, whose errors become an IssueError naming the path.
    // Reading "page" has a side effect: with two pages the first read gives "1 of 2" and the next
    // "2 of 2", so calls must follow the page order.
    QVariant doc_value(const QString& path) {
        if (path == QLatin1String("page")) {
            // Every read hands out the next page number.
            return QStringLiteral("%1 of %2").arg(page_counter++).arg(max_page_count);
        }
        if (path == QLatin1String("max_page"))
            return max_page_count;
        if (path == QLatin1String("currency_id"))
            return currency_id(view->currency());
        if (path == QLatin1String("remarks"))
            return new_remarks; // the sheet prints the remarks as issuing leaves them
        try {
            return utils::rgetattr(static_cast<QObject*>(view), path);
        } catch (const std::exception& e) {
            throw IssueError(QStringLiteral("The document has no '%1' (%2)")
                                 .arg(path, QString::fromUtf8(e.what()))
                                 .toStdString());
        }
    }
};

} // namespace

// Gives the folder and settings name of a document kind. A type passed by the user replaces the
// class name but still goes through the invoice rule at the end. Otherwise "object::CustInvoiceSC"
// loses its namespace and "SC", becomes "cust_invoice" and ends as "invoice".
QString transform_issue_type(const QString& class_name, const QString& user_issue_type) {
    QString type;
    if (!user_issue_type.isEmpty()) {
        type = user_issue_type;
    } else {
        // Without "::" lastIndexOf gives -1, and mid(-1) returns the whole name.
        QString name = class_name.mid(class_name.lastIndexOf(QLatin1String("::")) +
                                      (class_name.contains(QLatin1String("::")) ? 2 : 0));
        name.remove(QStringLiteral("SC"));
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        for (int i = 0; i < name.size(); ++i) {
            const QChar c = name.at(i);
            if (c.isUpper()) {
                // A new word starts just where a capital follows a lower-case letter, so
                // neighbouring capitals stay together: "POSC" is cut to "PO" and gives "po", not
                // "p_o".
                if (i > 0 && name.at(i - 1).isLower())
                    type += QLatin1Char('_');
                type += c.toLower();
            } else {
                type += c;
            }
        }
    }
    // All kinds with "invoice" in their type share one template folder and one output setting.
    return type.contains(QLatin1String("invoice")) ? QStringLiteral("invoice") : type;
}

// The result is printed in the sheet and is also the key under which the bank account is looked
// up. Any other currency passes unchanged, so "Euro" must itself be a key in the settings where a
// footer prints an account.
QString currency_id(const QString& currency) {
    if (currency == QLatin1String("$") || currency == QLatin1String("Dollar"))
        return QStringLiteral("USD");
    return currency;
}

// A remark "fragile" becomes "issued. fragile"; an empty one and a bare "issued" both give
// "issued".
QString issued_remarks(const QString& remarks) {
    if (remarks.isEmpty() || remarks == QLatin1String("issued"))
        return QStringLiteral("issued");
    return QStringLiteral("issued. ") + remarks;
}

// The document must also be a CommitView, and progress may be null. template_name serves twice: as
// the folder below the issue type and as the key below "profile" in the settings, so both must
// exist under the same name. Settings, template and cell values are read before an output path is
// claimed, so an error in them leaves no claim behind.
IssueResult issue_document(Issue& document, bool pdf_copy, const QString& template_name,
                           utils::Progress* progress, const QString& user_issue_type) {
    auto* view = dynamic_cast<CommitView*>(&document);
    if (!view)
        throw IssueError("Only a commercial document can be issued");
    // Takes the progress calls when the caller passes none. It is declared before run because run
    // keeps a reference to it.
    utils::FlexibleClass flexible;
    Run run{view, progress ? *progress : static_cast<utils::Progress&>(flexible), template_name, {}, 1, 0, {},
            {}};
    utils::Progress& p = run.p;
    check_name("The template name", template_name);
    run.new_remarks = issued_remarks(view->remarks());

    // Settings and template.
    const SettingsDocument cfgDoc = get_cfg();
    // cfg refers into the document that cfgDoc holds, so cfgDoc must stay in scope as long as cfg
    // is used.
    const QVariantMap& cfg = *cfgDoc;
    const QString issue_type =
        transform_issue_type(QString::fromLatin1(view->metaObject()->className()), user_issue_type);
    check_name("The issue type", issue_type);
    const QString templates_dir = absolute(setting_text(cfg, {"profile", "settings", "templates_dir"}));
    const QString folder = templates_dir + QLatin1Char('/') + issue_type + QLatin1Char('/') + template_name;
    const adapter::TemplateFile tpl = adapter::read_template_file(folder);
    const utils::DotPairs header = tpl.section(QStringLiteral("header"), true);
    const utils::DotPairs footer = tpl.section(QStringLiteral("footer"), true);
    const utils::DotPairs profile = tpl.section(QStringLiteral("profile"));
    const utils::DotPairs keys = tpl.section(QStringLiteral("keys"), false, false);
    const utils::DotPairs reoccuring = tpl.section(QStringLiteral("reoccuring_header"), false, false);
    const utils::DotPairs item_headers = tpl.section(QStringLiteral("items.headers"));
    const utils::DotPairs item_key_list = tpl.section(QStringLiteral("items.keys"));
    if (tpl.sheet_cfg.isEmpty())
        throw IssueError(
            QStringLiteral("The template configuration %1 has no 'sheet_cfg'").arg(tpl.path).toStdString());
    // The pair lists keep the file order for the loops below, while the map copies serve lookups
    // by path. If a path occurs twice, the later entry wins in the map.
    QVariantMap footer_keys;
    for (const auto& k : keys)
        footer_keys.insert(k.first, k.second);
    QVariantMap item_keys;
    for (const auto& k : item_key_list)
        item_keys.insert(k.first, k.second);
    const QString output_dir = issue_output_dir(cfg, issue_type);
    const QVariant profile_v = setting(cfg, {"profile", template_name});
    if (profile_v.userType() != QMetaType::QVariantMap)
        throw IssueError(
            QStringLiteral("The setting 'profile.%1' is not a mapping").arg(template_name).toStdString());
    const QVariantMap profile_data = profile_v.toMap();
    const bool shrink = setting(cfg, {"profile", template_name, "shrink_to_items"}).toBool();
    const QString logo = absolute(setting_text(cfg, {"profile", template_name, "logo"}));
    // Stays unset unless the profile holds non-empty bytes; expand then has just the logo path to
    // work with.
    std::optional<QByteArray> logo_bin;
    if (const QVariant b = profile_data.value(QStringLiteral("logo_bin"));
        b.userType() == QMetaType::QByteArray && !b.toByteArray().isEmpty())
        logo_bin = b.toByteArray();
    // Looks at the top level of the profile. A missing name throws, but a name with an empty value
    // is passed on, and an empty text later leaves the template's cell as it is.
    auto profile_value = [&](const QString& name) {
        if (!profile_data.contains(name))
            throw IssueError(QStringLiteral("The setting 'profile.%1.%2' is missing")
                                 .arg(template_name, name)
                                 .toStdString());
        return profile_data.value(name);
    };

    // The links the paths read, loaded where the document lives.
    on_thread_of(view, [&] {
        view->load_links();
        for (const char* link : {"contact", "bill_to", "ship_to"})
            if (auto* c = qobject_cast<ContactView*>(view->property(link).value<QObject*>()))
                c->company();
    });
    // The reference names the output file and feeds the QR code, so a blank one is refused before
    // the workbook is opened.
    const QString our_ref = view->our_ref();
    if (our_ref.trimmed().isEmpty())
        throw IssueError("The document has no reference (our_ref) to name its files");

    // The sheet.
    adapter::ExcelSheet sheet(folder + QStringLiteral("/issue.xlsx"), std::nullopt, tpl.sheet_cfg);
    sheet.check_layout();
    const int items_count = view->items_count();
    // The template sets how many lines fit on a single page, on the first, on the last and on
    // those between. The count is needed before the header is read, because page cells print it.
    run.max_page_count = adapter::calculate_page_count(items_count, sheet.cfg_int("one_page_max_item_count"),
                                                       sheet.cfg_int("pages_max_item_count_first_page"),
                                                       sheet.cfg_int("pages_max_item_count_last"),
                                                       sheet.cfg_int("pages_max_item_count_other_page"));
    // Owns the buffer; the sheet gets a raw pointer to it, so it must stay alive while the sheet
    // may read the image. A template without a position for the code gets an empty image source.
    std::unique_ptr<QBuffer> qr;
    if (tpl.sheet_cfg.contains(QStringLiteral("qr_code_position")))
        qr = utils::get_qr_code(our_ref);
    // page_count, footer_index and items_indices are read after this call, once the sheet has been
    // laid out for the number of lines.
    sheet.expand(items_count, shrink, logo, qr ? adapter::ImageSource(qr.get()) : adapter::ImageSource(),
                 logo_bin);
    p.inc_progress();

    // The values, section by section in file order.
    for (const auto& [path, at] : header)
        run.add(run.doc_value(path), at.toString());
    for (const auto& [name, at] : profile)
        run.add(profile_value(name), at.toString());
    p.inc_progress();
    const int R = sheet.cfg_int("page_max_rows_count");
    // The first page has its header from the loop above, so this one starts with the second and
    // moves each row down by whole pages. With 50 rows a page, row 3 is repeated at 53 and 103 on
    // a three-page sheet.
    for (int page = 1; page < sheet.page_count; ++page) {
        for (const auto& [key, place] : reoccuring) {
            const QVariantList cr = place.toList();
            bool ok = false;
            const int row = cr.value(1).toInt(&ok);
            // The row was read before the size is tested. That works because value(1) of a short
            // list gives an invalid variant, whose toInt sets ok to false.
            if (cr.size() != 2 || !ok || cr.value(0).userType() != QMetaType::QString)
                throw IssueError(
                    QStringLiteral("The repeated header '%1' must be [column, row]").arg(key).toStdString());
            // For a key with "profile" in it the last part alone is looked up, so "profile.phone"
            // reads "phone" of the profile. Other keys go to doc_value, where "page" moves on by
            // one for each page.
            const QVariant value = key.contains(QLatin1String("profile"))
                                       ? profile_value(key.section(QLatin1Char('.'), -1))
                                       : run.doc_value(key);
            run.add(value, cr.value(0).toString() + QString::number(row + R * page));
        }
    }
    p.inc_progress();
    // -1 marks a sheet without a footer, and the whole footer section is then left out.
    const int footer_start = sheet.footer_index.value_or(-1);
    p.inc_progress();
    // Read outside the footer test, so a profile without a "bank" entry throws even when no footer
    // is printed.
    const QVariant bank = setting(cfg, {"profile", template_name, "bank"});
    if (footer_start != -1) {
        for (const auto& [key, at_v] : footer) {
            const QString at = at_v.toString();
            bool ok = false;
            // A footer address is one column letter and a row counted from 1 at the start of the
            // footer: "B3" with the footer at row 40 gives B42. A two-letter column such as "AB3"
            // leaves "B3" as the number and throws.
            const int offset = at.mid(1).toInt(&ok);
            if (at.isEmpty() || !ok)
                throw IssueError(QStringLiteral("The footer address '%1' of '%2' is no column and row")
                                     .arg(at, key)
                                     .toStdString());
            const QString address = at.left(1) + QString::number(offset + footer_start - 1);
            const QString last = key.section(QLatin1Char('.'), -1);
            QVariant value;
            // The order of the cases matters: an account or IBAN key contains "bank" too and must
            // be caught before the general bank case. For a document in "$", "bank.iban" reads
            // bank.currency.USD.iban of the profile, while "bank.name" reads bank.name.
            if (key == QLatin1String("signature")) {
                value = profile_value(QStringLiteral("signature"));
            } else if (key.contains(QLatin1String("bank")) &&
                       (key.contains(QLatin1String("account")) || key.contains(QLatin1String("iban")))) {
                value = setting(
                    cfg, {"profile", template_name, "bank", "currency", currency_id(view->currency()), last});
            } else if (key.contains(QLatin1String("bank"))) {
                if (bank.userType() != QMetaType::QVariantMap)
                    throw IssueError(QStringLiteral("The setting 'profile.%1.bank' is not a mapping")
                                         .arg(template_name)
                                         .toStdString());
                value = setting(cfg, {"profile", template_name, "bank", last});
            } else if (footer_keys.contains(key)) {
                const QVariant v = run.doc_value(key);
                if (v.isValid() && v.userType() != QMetaType::QString)
                    throw IssueError(
                        QStringLiteral("The footer entry '%1' is no text to put '%2' in front of")
                            .arg(key, footer_keys.value(key).toString())
                            .toStdString());
                // The two texts are joined without a blank, so the template's text must bring its
                // own: "Ref: " and "A1" give "Ref: A1". A document value that is not set leaves
                // the template's text alone in the cell.
                value = footer_keys.value(key).toString() + v.toString();
            } else {
                value = run.doc_value(key);
            }
            run.add(value, address);
        }
    }
    p.inc_progress();
    const ModelList* lines = view->items();
    for (int n = 0; n < items_count; ++n) {
        // items_count was read earlier, so a list that has become shorter since then is caught
        // here, as is a sheet with fewer item rows than lines.
        if (!lines || n >= lines->size() || n >= sheet.items_indices.size())
            throw IssueError(QStringLiteral("Line %1 has no rows in the sheet").arg(n + 1).toStdString());
        QObject* line = lines->at(n).get();
        for (const auto& [path, column_v] : item_headers) {
            const QString column = column_v.toString();
            if (column.isEmpty())
                throw IssueError(QStringLiteral("The item column of '%1' is empty").arg(path).toStdString());
            // Each "+" in the column text moves the value one row down within the item: "C++" for
            // an item at row 20 gives C22.
            const int row = sheet.items_indices[n] + column.count(QLatin1Char('+'));
            const QString address = column.left(1) + QString::number(row);
            QVariant value;
            if (path == QLatin1String("item_id")) {
                // The running number of the line, counted from 1 and written as text; the record's
                // own key is not used.
                value = QString::number(n + 1);
            } else {
                try {
                    value = utils::rgetattr(line, path);
                } catch (const std::exception& e) {
                    throw IssueError(QStringLiteral("Line %1: no '%2' (%3)")
                                         .arg(n + 1)
                                         .arg(path, QString::fromUtf8(e.what()))
                                         .toStdString());
                }
                // A price kept as text becomes a number with two decimals, so "7.129" goes to the
                // sheet as 7.13. An empty price stays an empty text, and a price that is already a
                // number passes without rounding.
                if (path == QLatin1String("price") && value.userType() == QMetaType::QString &&
                    !value.toString().isEmpty()) {
                    bool ok = false;
                    const double d = value.toString().toDouble(&ok);
                    if (!ok)
                        throw IssueError(QStringLiteral("Line %1: the price '%2' is no number")
                                             .arg(n + 1)
                                             .arg(value.toString())
                                             .toStdString());
                    value = QString::number(d, 'f', 2).toDouble();
                }
            }
            LOG_DEBUG(issue_log(),
                      QStringLiteral("Updating header: %1, value: %2").arg(path, plain_or_none(value)));
            run.add(value, address);
            const QString text = value.toString();
            // A label is added just where there is something to label: an invalid value, an empty
            // text and the text "None" get none.
            if (item_keys.contains(path) && value.isValid() && !text.isEmpty() &&
                text != QLatin1String("None")) {
                const QVariantList lc = item_keys.value(path).toList();
                if (lc.size() != 2)
                    throw IssueError(
                        QStringLiteral("The item key '%1' must be [label, column]").arg(path).toStdString());
                const QString label = lc.value(0).toString();
                // With column "-1" the label has no cell of its own and is joined to the value:
                // "PN" and "77" give "PN 77". The plain value was already added for that address,
                // so the lists then hold two entries for it, the joined one last. Any other column
                // puts the label alone into the same row.
                if (lc.value(1).toString() != QLatin1String("-1"))
                    run.add(label, lc.value(1).toString() + QString::number(row));
                else
                    run.add(label + QLatin1Char(' ') + text, address);
            }
        }
    }
    p.inc_progress();

    // Empty texts keep what the template has there.
    for (int k = run.values.size() - 1; k >= 0; --k) {
        // The loop runs from the end because removeAt shifts the entries behind it, and a forward
        // run would skip one after each removal. Numbers and invalid values stay; both lists lose
        // the same index.
        if (run.values[k].userType() == QMetaType::QString && run.values[k].toString().isEmpty()) {
            run.values.removeAt(k);
            run.positions.removeAt(k);
        }
    }
    sheet.update_multiple_cells(run.values, run.positions);

    // The files.
    utils::check_make_dir(output_dir);
    IssueResult result;
    result.spreadsheet = issued_spreadsheet_path(output_dir, our_ref);
    result.page_count = sheet.page_count;
    result.items_indices = sheet.items_indices;
    result.footer_index = footer_start;
    // Ties the files to this document by table, key and reference. Claims and releases must pass
    // the same owner.
    const adapter::IssuedOwner owner{view->table_name(), view->record().pk(), our_ref};
    const QString pdf_path = adapter::pdf_path_for(result.spreadsheet);
    // Both paths are claimed before anything is written, so a refused PDF path stops the run
    // before the workbook is saved. The flags record which claims are new; on a failure those are
    // given back, and a claim from before is left alone.
    const bool newSheet = adapter::claim_issued_path(result.spreadsheet, owner);
    bool newPdf = false;
    try {
        if (pdf_copy)
            newPdf = adapter::claim_issued_path(pdf_path, owner);
    } catch (...) {
        if (newSheet)
            adapter::release_issued_path(result.spreadsheet, owner);
        throw;
    }
    if (!sheet.save(result.spreadsheet)) {
        if (newSheet)
            adapter::release_issued_path(result.spreadsheet, owner);
        if (newPdf)
            adapter::release_issued_path(pdf_path, owner);
        throw IssueError(
            QStringLiteral("The spreadsheet could not be saved to %1").arg(result.spreadsheet).toStdString());
    }
    // The sheet is closed before the converter is given the file that was saved from it.
    sheet.close();

    // Issued: the document's own thread takes the new values.
    const int page = run.page_counter;
    const int max_page = run.max_page_count;
    // The lambda may hold references to locals because the call waits until it has run. It comes
    // before the PDF step, so a document whose conversion fails still counts as issued.
    on_thread_of(view, [&] {
        view->setRemarks(run.new_remarks);
        document._page = page;
        document._max_page_count = max_page;
        document._template = template_name;
    });
    result.values = run.values;
    result.positions = run.positions;
    // The workbook is the main result until a conversion succeeds, after which path names the PDF.
    result.path = result.spreadsheet;

    if (pdf_copy) {
        try {
            // The row count covers all pages: three pages of 50 rows give 150.
            result.pdf =
                adapter::convert_excel_to_pdf(result.spreadsheet, sheet.page_count * R,
                                              tpl.sheet_cfg.attr(QStringLiteral("last_col")).toString());
            result.path = result.pdf;
        } catch (const std::exception& e) {
            // The workbook is already saved and the document updated, so the error goes into the
            // result and path keeps naming the workbook. Returning here keeps the success message
            // from being sent as well.
            result.pdf_error = QString::fromUtf8(e.what());
            if (newPdf)
                adapter::release_issued_path(pdf_path, owner);
            LOG_ERROR(
                issue_log(),
                QStringLiteral("PDF conversion of %1 failed: %2").arg(result.spreadsheet, result.pdf_error));
            p.complete_progress_error_save_pdf_msg(result.spreadsheet, result.pdf_error);
            return result;
        }
    }
    p.complete_progress_save_msg(result.path);
    LOG_INFO(issue_log(), QStringLiteral("Files saved in: ") + result.path);
    return result;
}

// Follows the naming steps of issue_document with the type taken from the class, so it does not
// cover a document issued under a type chosen by the user. The path comes from the present
// reference and settings, and nothing here tests whether the file exists.
QString issued_pdf_path(Issue& document) {
    auto* view = dynamic_cast<CommitView*>(&document);
    if (!view)
        throw IssueError("Only a commercial document can be issued");
    const QString issue_type = transform_issue_type(QString::fromLatin1(view->metaObject()->className()));
    check_name("The issue type", issue_type);
    const SettingsDocument cfgDoc = get_cfg();
    const QString our_ref = view->our_ref();
    if (our_ref.trimmed().isEmpty())
        throw IssueError("The document has no reference (our_ref) to name its files");
    return adapter::pdf_path_for(issued_spreadsheet_path(issue_output_dir(*cfgDoc, issue_type), our_ref));
}

// Returns the path alone. After a failed conversion that is the workbook's, and the error text is
// lost here, so a caller that must tell the two apart needs issue_document.
QString issue(Issue& document, bool pdf_copy, const QString& template_name, utils::Progress* progress,
              const QString& user_issue_type) {
    return issue_document(document, pdf_copy, template_name, progress, user_issue_type).path;
}

} // namespace object
