/*
 * Reads and writes the name, type and content fields of a document record for the Qt properties.
 * The readers fetch from the record on each call, so no copy is kept here. The writers run their
 * change inside write_guarded, and setData has the whole file in memory before it stores the first
 * field.
 */
#include "object/view/document/DocumentView.h"

#include "lib/orm/Record.h"
#include "logger/Logger.h"
#include "utils/FileUtils.h"
#include "utils/Utils.h"

namespace object {

namespace {
vx::log::Logger& document_log() {
    static vx::log::Logger& lg = vx::log::get_logger(QStringLiteral("dbmodel"));
    return lg;
}
} // namespace

DocumentView::DocumentView() {
    // One signal serves all three properties, so a change to one makes bindings on the others read
    // again too.
    connect(this, &object::Viewtify::has_changed_signal, this, &DocumentView::text_changed_doc);
}

QString DocumentView::name() const {
    return text_of(record().value(QStringLiteral("_name")));
}

void DocumentView::setName(const QString& value) {
    write_guarded("name", [&] { store_and_mark(QStringLiteral("_name"), value); });
}

QString DocumentView::type() const {
    return text_of(record().value(QStringLiteral("_type")));
}

void DocumentView::setType(const QString& value) {
    write_guarded("type", [&] { store_and_mark(QStringLiteral("_type"), value); });
}

qint64 DocumentView::size() const {
    // A record without content gives an empty array, so data() reads "0"; a file of 2048 bytes
    // reads "2048".
    return record().value(QStringLiteral("_data")).toByteArray().size();
}

QString DocumentView::data() const {
    return QString::number(size());
}

void DocumentView::setData(const QString& address) {
    write_guarded("data", [&] {
        const QString path = utils::uri_to_path(utils::sanitize_value(address));
        QByteArray bytes;
        try {
            bytes = utils::read_file_to_bolb(path);
        } catch (const std::exception& e) {
            // Nothing has been stored at this point, so the earlier content and its original name
            // still belong together.
            refuse_write("data", QStringLiteral("File cannot be loaded: ") + QString::fromUtf8(e.what()));
            return;
        }
        store_field(QStringLiteral("_data"), bytes);
        store_field(QStringLiteral("_original_name"), utils::get_name_from_abs_path(path));
        // The hook runs first, so that fields an override fills in are in place before
        // set_changed().
        file_loaded();
        set_changed();
    });
}

vx::log::Logger& DocumentView::view_log() const {
    return document_log();
}

} // namespace object
