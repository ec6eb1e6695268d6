// PDF files: the text of every page (poppler), read as a text list.
#include "gui/parse/ParseInternal.h"

#include <QFileInfo>
#include <memory>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

namespace parse {

namespace {

// poppler's own complaints about broken files go nowhere: the caller gets ParseError instead.
void quiet(const std::string&, void*) {}

} // namespace

QString pdf_text(const QString& path) {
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
    const int pages = doc->pages();
    if (pages > kMaxPdfPages)
        throw ParseError(("The PDF file '" + path + "' has too many pages").toStdString());
    QStringList texts;
    for (int i = 0; i < pages; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page)
            continue;
        const poppler::byte_array utf8 =
            page->text(page->page_rect(), poppler::page::physical_layout).to_utf8();
        texts << QString::fromUtf8(utf8.data(), int(utf8.size()));
    }
    return texts.join(QLatin1Char('\n'));
}

Lines parse_pdf_file(const QString& path, const object::RecordKind& cls) {
    return make_lines(text_lines(pdf_text(path)), cls);
}

} // namespace parse
