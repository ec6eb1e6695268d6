#pragma once
// Pages an adapter could not read are kept for whoever mends the adapter: the page as HTML, and a
// screenshot when the bot's browser shows it, in the pages folder of the bot logs
// (log/pages/<time>-<label>-<part number>.html/.png; the part number kept to A-Za-z0-9._-).
// Before anything is written the values of password inputs are blanked (in the file and in the
// browser before the screenshot) and the given secrets are scrubbed from the text.
// Saving never throws: a failure is logged to the bot's logger and the caller goes on.
#include <QString>
#include <QStringList>
#include <optional>

namespace morvane {
class Scraper;
}

namespace plugin::providers {

struct SavedPage {
    QString html;
    QString png; // empty without a screenshot
};

// The folder (default log/pages under the working directory); tests put their own in place.
void set_pages_dir(const QString& dir);
QString pages_dir();

// The file name part of a part number: every character outside A-Za-z0-9._- becomes "_".
QString pn_file_part(const QString& pn);

// The HTML with the value attributes of password inputs emptied and every secret (and its
// HTML-escaped form) replaced by "********".
QString scrub_page(const QString& html, const QStringList& secrets);

// Writes the page (and, with a browser, its screenshot).
std::optional<SavedPage> save_unread_page(const QString& label, const QString& pn, const QString& html,
                                          morvane::Scraper* browser, const QStringList& secrets);

} // namespace plugin::providers
