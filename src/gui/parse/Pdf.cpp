// PDF files: the text of every page (poppler), read as a text list.
#include "gui/parse/ParseInternal.h"

#include <QFileInfo>
#include <functional>
#include <memory>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

namespace parse {

namespace {

// poppler's own complaints about broken files go nowhere: the caller gets ParseError instead.
void quiet(const std::string&, void*) {}

} // namespace

namespace {

std::unique_ptr<poppler::document> open_pdf(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        throw ParseError(("The PDF file '" + path + "' does not exist").toStdString());
    if (info.size() > kMaxPdfBytes)
        throw ParseError(("The PDF file '" + path + "' is too large to be read").toStdString());
    poppler::set_debug_error_function(quiet, nullptr);
    const QByteArray local = path.toLocal8Bit();
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(std::string(local.constData())));
    if (!doc)
        throw ParseError(("The file '" + path + "' cannot be read as a PDF").toStdString());
    if (doc->is_locked())
        throw ParseError(("The PDF file '" + path + "' is locked").toStdString());
    if (doc->pages() > kMaxPdfPages)
        throw ParseError(("The PDF file '" + path + "' has too many pages").toStdString());
    return doc;
}

void each_page(const QString& path, poppler::page::text_layout_enum layout,
               const std::function<void(QString text, bool readable)>& on_page) {
    const std::unique_ptr<poppler::document> doc = open_pdf(path);
    const int pages = doc->pages();
    for (int i = 0; i < pages; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        QString text;
        if (page) {
            const poppler::byte_array utf8 = page->text(page->page_rect(), layout).to_utf8();
            text = QString::fromUtf8(utf8.data(), int(utf8.size()));
        }
        on_page(text, page != nullptr);
    }
}

} // namespace

QString pdf_text(const QString& path) {
    QStringList texts;
    each_page(path, poppler::page::physical_layout, [&](QString text, bool readable) {
        if (readable)
            texts << text;
    });
    return texts.join(QLatin1Char('\n'));
}

void pdf_page_texts(const QString& path, const std::function<void(const QString& page_text)>& on_page) {
    // poppler ends a page's text with a form feed; a page reader gives the text alone.
    each_page(path, poppler::page::raw_order_layout, [&](QString text, bool) {
        if (text.endsWith(QLatin1Char('\f')))
            text.chop(1);
        on_page(text);
    });
}

Lines parse_pdf_file(const QString& path, const object::RecordKind& cls) {
    return make_lines(text_lines(pdf_text(path)), cls);
}

} // namespace parse
