// The text of PDF files over poppler, bounded in file size, inflated size, pages and time.
#include "lib/pdf/PdfText.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstring>
#include <memory>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <zlib.h>

namespace vx::pdf {

namespace {

// poppler's own complaints about broken files go nowhere: the caller gets PdfError instead.
void quiet(const std::string&, void*) {}

// The bytes one zlib stream starting at `at` inflates to, counted up to `cap` (a little over it
// when it is larger); 0 when the bytes there are no zlib stream.
qint64 inflated_size(const QByteArray& data, qsizetype at, qint64 cap) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return 0;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + at));
    z.avail_in = static_cast<uInt>(std::min<qsizetype>(data.size() - at, 1 << 30));
    static thread_local unsigned char scratch[1 << 16];
    qint64 total = 0;
    for (;;) {
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        const int r = inflate(&z, Z_NO_FLUSH);
        total += static_cast<qint64>(sizeof scratch - z.avail_out);
        if (r != Z_OK || total > cap)
            break;
    }
    inflateEnd(&z);
    return total;
}

// The size every stream of the file but its images inflates to, counted up to a little over cap.
// poppler reads them whole and cannot be stopped inside a page: a small file whose page content
// inflates to hundreds of megabytes would keep the reader busy for minutes.
qint64 inflated_streams(const QByteArray& data, qint64 cap) {
    qint64 total = 0;
    for (qsizetype at = data.indexOf("stream"); at >= 0 && total <= cap;
         at = data.indexOf("stream", at + 6)) {
        if (at >= 3 && std::memcmp(data.constData() + at - 3, "end", 3) == 0)
            continue;
        qsizetype start = at + 6;
        if (data.mid(start, 2) == "\r\n")
            start += 2;
        else if (start < data.size() && (data.at(int(start)) == '\n' || data.at(int(start)) == '\r'))
            start += 1;
        else
            continue;
        const qsizetype obj = data.lastIndexOf(" obj", at);
        const QByteArray dict = data.mid(obj < 0 ? 0 : obj, at - (obj < 0 ? 0 : obj));
        if (dict.contains("/Image"))
            continue;
        total += inflated_size(data, start, cap - total);
    }
    return total;
}

} // namespace

namespace {

// The document reads from `data`, which must outlive it.
std::unique_ptr<poppler::document> open_pdf(const QString& path, QByteArray& data) {
    const QFileInfo info(path);
    if (!info.isFile())
        throw PdfError(("The PDF file '" + path + "' does not exist").toStdString());
    if (info.size() > kMaxBytes)
        throw PdfError(("The PDF file '" + path + "' is too large to be read").toStdString());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PdfError(("The PDF file '" + path + "' cannot be opened: " + file.errorString()).toStdString());
    data = file.readAll();
    if (inflated_streams(data, kMaxInflatedBytes) > kMaxInflatedBytes)
        throw PdfError(
            QStringLiteral("The PDF file '%1' is too large to be read: its content inflates to more "
                           "than %2 MB")
                .arg(path)
                .arg(kMaxInflatedBytes >> 20)
                .toStdString());
    poppler::set_debug_error_function(quiet, nullptr);
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(data.constData(), int(data.size())));
    if (!doc)
        throw PdfError(("The file '" + path + "' cannot be read as a PDF").toStdString());
    if (doc->is_locked())
        throw PdfError(("The PDF file '" + path + "' is locked").toStdString());
    if (doc->pages() > kMaxPages)
        throw PdfError(("The PDF file '" + path + "' has too many pages").toStdString());
    return doc;
}

void each_page(const QString& path, poppler::page::text_layout_enum layout,
               const std::function<void(QString text, bool readable)>& on_page) {
    QByteArray data;
    const std::unique_ptr<poppler::document> doc = open_pdf(path, data);
    const int pages = doc->pages();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < pages; ++i) {
        if (clock.elapsed() > kMaxSeconds * 1000LL)
            throw PdfError(QStringLiteral("The PDF file '%1' takes longer than %2 s to read")
                               .arg(path)
                               .arg(kMaxSeconds)
                               .toStdString());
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

QString text(const QString& path) {
    QStringList texts;
    each_page(path, poppler::page::physical_layout, [&](QString text, bool readable) {
        if (readable)
            texts << text;
    });
    return texts.join(QLatin1Char('\n'));
}

void page_texts(const QString& path, const std::function<void(const QString& page_text)>& on_page) {
    // poppler ends a page's text with a form feed; a page reader gives the text alone.
    each_page(path, poppler::page::raw_order_layout, [&](QString text, bool) {
        if (text.endsWith(QLatin1Char('\f')))
            text.chop(1);
        on_page(text);
    });
}

} // namespace vx::pdf
