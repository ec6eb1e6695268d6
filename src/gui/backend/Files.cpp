/*
 * Passes paths and URLs straight to the desktop helpers in utils, and opens bytes held in a
 * record. For those bytes, osReadBinary loads deferred data, reduces the stored name to a checked
 * suffix through safe_suffix, then hands both to utils.
 */
#include "gui/backend/Files.h"

#include "object/view/Viewtify.h"
#include "utils/FileUtils.h"

#include <QRegularExpression>
#include <stdexcept>

namespace gui::backend {

void Files::openFile(const QString& file_dir) {
    utils::os_open_file(file_dir);
}

void Files::openDir(const QString& file_dir) {
    utils::open_focus_file(file_dir);
}

QString Files::safe_suffix(const QString& original_name) {
    // Without a slash lastIndexOf gives -1, so the whole name is kept. "a.b/report.pdf" becomes
    // "report.pdf", its dot is at 6 and the result is "pdf".
    const QString name = original_name.mid(original_name.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    const QString ext = name.mid(dot + 1);
    return allowed.match(ext).hasMatch() ? ext : QString();
}

void Files::osReadBinary(QObject* object, const QString& key_in_object, const QString& name_key) {
    auto* view = qobject_cast<object::Viewtify*>(object);
    if (!view)
        throw std::invalid_argument("osReadBinary needs a record");
    // Bytes a listed record left in the database are read first.
    view->record().load_deferred();
    // Stays without a value when no name key is given; a rejected suffix gives a null string
    // instead.
    std::optional<QString> original;
    if (!name_key.isEmpty()) {
        const QString name = view->record().value(name_key).toString();
        const QString suffix = safe_suffix(name);
        original = suffix.isEmpty() ? QString() : QStringLiteral("file.") + suffix;
    }
    const QByteArray bytes = view->record().value(key_in_object).toByteArray();
    utils::os_read_binary_file(bytes, original);
}

QString Files::uriToPath(const QString& uri) {
    return utils::uri_to_path(uri);
}

} // namespace gui::backend
