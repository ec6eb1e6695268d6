// PDF files read as a text list; the text itself comes from lib/pdf.
#include "gui/parse/ParseInternal.h"

#include "lib/pdf/PdfText.h"

namespace parse {

QString pdf_text(const QString& path) {
    try {
        return vx::pdf::text(path);
    } catch (const vx::pdf::PdfError& e) {
        throw ParseError(e.what());
    }
}

void pdf_page_texts(const QString& path, const std::function<void(const QString& page_text)>& on_page) {
    try {
        vx::pdf::page_texts(path, on_page);
    } catch (const vx::pdf::PdfError& e) {
        throw ParseError(e.what());
    }
}

Lines parse_pdf_file(const QString& path, const object::RecordKind& cls) {
    return make_lines(text_lines(pdf_text(path)), cls);
}

} // namespace parse
