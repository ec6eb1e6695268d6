/*
 * Copies the clipboard's text, and its HTML when there is some, into a plain value; without
 * clipboard data the content stays as it was default-made.
 */
#include "gui/parse/Parse.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace parse {

ClipboardContent read_clipboard() {
    ClipboardContent content;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    if (!mime)
        return content;
    content.has_html = mime->hasHtml();
    if (content.has_html)
        content.html = mime->html();
    content.text = mime->text();
    return content;
}

} // namespace parse
