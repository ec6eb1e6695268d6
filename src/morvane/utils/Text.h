#pragma once
// Stateless helpers for the scraping side: parsing page HTML, tidying page text, numbers in page
// text, record time stamps, whole web addresses, profile folders, enumeration names.
#include "lib/html/HtmlDocument.h"

#include <QDateTime>
#include <QMetaEnum>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace morvane::utils {

// The current local time; tests put a fixed clock in its place.
using Clock = std::function<QDateTime()>;
QDateTime system_now();

// The HTML5 document of the text (bounded as vx::html::Document::parse says).
vx::html::Document soupify(const QString& data);
vx::html::Document soupify(const QByteArray& utf8);

// Words split at every run of Unicode white space and joined by one blank.
QString clean_html_text(const QString& entry);

// The first white-space separated piece made of decimal digits only, as a number; -1 when there
// is none. A piece too long for 64 bits is passed over like one that is not a number.
long long filter_numbers(const QString& entry);

// "%m/%d/%y %H:%M:%S" of the local time now.
QString get_current_time_string(const Clock& now = system_now);

// True when the text, read as a web address, has a non-empty network location.
bool is_absolute_path(const QString& path);

// Creates the folder with its parents: false when it was created, true otherwise (it existed, as
// anything, or could not be made). Never throws.
bool make_dir(const QString& path);

// Names holding a cased letter and no lower-case letter, sorted by code point.
QStringList get_class_constants(const QStringList& attributeNames);
// The names of an enumeration's members, filtered and sorted the same way.
QStringList get_class_constants(const QMetaEnum& e);

template <typename T> bool is_distinct_arr(const std::vector<T>& arr) {
    for (size_t i = 0; i < arr.size(); ++i)
        for (size_t j = i + 1; j < arr.size(); ++j)
            if (arr[i] == arr[j])
                return false;
    return true;
}

std::optional<QString> get_env_var(const QString& name);

// The folder of the bot framework's library (links resolved), a slash and file.
QString resolve_file(const QString& file);

// Calls x (with x_args when given), then y (with y_args when given).
template <typename X, typename Y, typename XA, typename YA>
void multiple_statements(X&& x, Y&& y, const std::optional<XA>& x_args, const std::optional<YA>& y_args) {
    if (x_args)
        x(*x_args);
    else
        x();
    if (y_args)
        y(*y_args);
    else
        y();
}

// A callable that applies a to b(args...) (b callable) or to b itself (b a value).
template <typename A, typename B> auto pre_call_gen(A a, B b) {
    return [a, b](auto&&... args) {
        if constexpr (std::is_invocable_v<B, decltype(args)...>)
            return a(b(std::forward<decltype(args)>(args)...));
        else
            return a(b);
    };
}

} // namespace morvane::utils
