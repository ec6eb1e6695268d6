#pragma once
// The text of a PDF file (poppler), for readers of any kind: a page's text in its physical
// layout or in the order its text runs are stored. What is read is bounded: the file's size, what
// its streams (images left out) inflate to, its pages and the time reading takes; a file past a
// bound, missing, locked or unreadable throws PdfError before any page is handed on.
#include <QString>
#include <functional>
#include <stdexcept>

namespace vx::pdf {

class PdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr qint64 kMaxBytes = 64LL * 1024 * 1024;
inline constexpr int kMaxPages = 1000;
inline constexpr qint64 kMaxInflatedBytes = 64LL * 1024 * 1024;
inline constexpr int kMaxSeconds = 30;

// The text of every page, pages joined by a line feed (the page's physical layout).
QString text(const QString& path);
// The text of each page in page order, in the order the text runs are stored, handed to on_page
// as each page is read (an exception of on_page ends the reading).
void page_texts(const QString& path, const std::function<void(const QString& page_text)>& on_page);

} // namespace vx::pdf
