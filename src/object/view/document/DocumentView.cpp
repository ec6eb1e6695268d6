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
QString text_of(const QVariant& v) {
    return orm::is_null(v) ? QString() : v.toString();
}
} // namespace

DocumentView::DocumentView() {
    connect(this, &object::Viewtify::has_changed_signal, this, &DocumentView::text_changed_doc);
}

QString DocumentView::name() const {
    return text_of(record().value(QStringLiteral("_name")));
}

void DocumentView::setName(const QString& value) {
    record().set_value(QStringLiteral("_name"), utils::sanitize_value(value));
    set_changed();
}

QString DocumentView::type() const {
    return text_of(record().value(QStringLiteral("_type")));
}

void DocumentView::setType(const QString& value) {
    record().set_value(QStringLiteral("_type"), utils::sanitize_value(value));
    set_changed();
}

qint64 DocumentView::size() const {
    return record().value(QStringLiteral("_data")).toByteArray().size();
}

QString DocumentView::data() const {
    return QString::number(size());
}

void DocumentView::setData(const QString& address) {
    const QString path = utils::uri_to_path(utils::sanitize_value(address));
    QByteArray bytes;
    try {
        bytes = utils::read_file_to_bolb(path);
    } catch (const std::exception& e) {
        LOG_WARNING(document_log(), QStringLiteral("File cannot be loaded: ") + QString::fromUtf8(e.what()));
        return;
    }
    record().set_value(QStringLiteral("_data"), bytes);
    record().set_value(QStringLiteral("_original_name"), utils::get_name_from_abs_path(path));
    file_loaded();
    set_changed();
}

} // namespace object
