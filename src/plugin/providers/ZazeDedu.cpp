/*
 * Clicks Download when the browser shows a document viewer, then describes the page in a single
 * record. The viewer's information element decides both steps: pull_action clicks only when it is
 * there, and parse names a file only when it finds it in the fetched page. The named path is built
 * from the title and is not checked on disk.
 */
#include "plugin/providers/ZazeDedu.h"

#include "lib/text/PyJson.h"
#include "morvane/bot/data/Object.h"
#include "plugin/providers/PageText.h"

namespace plugin::providers {

namespace {

vx::html::Element viewer_info(const vx::html::Element& page) {
    return first_by_id(page, QStringLiteral("div"), QStringLiteral("drive-active-item-info"));
}

} // namespace

ZazeDedu::ZazeDedu()
    : morvane::Provider(
          morvane::data::Object::record_class(), LABEL, HOST(), [](int) { return ProviderJson(""); },
          CHROME_PROFILE_ID,
          [] {
              morvane::ProviderOptions o;
              o.brute_mode = true;
              o.captcha = false;
              o.search_action_getter = true;
              o.home_page = HOST();
              return o;
          }()) {}

FetchedPage ZazeDedu::pull_action(Scraper& sel_page) {
    const vx::html::Document page = sel_page.get_current_page_source();
    // On a page without the viewer nothing is clicked, and its source is returned all the same.
    if (!viewer_info(page).isNull())
        sel_page.safe_click(QStringLiteral("div[aria-label=\"Download\"]"));
    return sel_page.get_current_page_source();
}

std::optional<std::vector<RecordPtr>> ZazeDedu::parse(const FetchedPage& fetched) {
    auto record = morvane::data::Object::create(morvane::Json{{"host", LABEL.toStdString()}});
    const auto* page = std::get_if<vx::html::Document>(&fetched);
    // The payload is the page's HTML, or null when something other than a document was fetched;
    // the record is returned in both cases.
    record->set_payload(page ? morvane::Json(page->outer_html().toStdString()) : morvane::Json());
    if (page) {
        const vx::html::Element info = viewer_info(*page);
        if (!info.isNull()) {
            const nlohmann::ordered_json data = vx::text::json_loads(info.text().toStdString());
            if (!data.is_object() || !data.contains("title") || !data["title"].is_string())
                throw std::runtime_error("zazededu: the viewer information has no title");
            const QString title = QString::fromStdString(data["title"].get<std::string>());
            // The title becomes the last part of a path, so separators and ".." are refused: they
            // would point away from the downloads folder.
            if (title.isEmpty() || title == QLatin1String("..") || title.contains(QLatin1Char('/')) ||
                title.contains(QLatin1Char('\\')))
                throw std::runtime_error(
                    ("zazededu: the document title is no file name: " + title).toStdString());
            if (!browser_profile_dir)
                throw std::runtime_error("zazededu: the browser's profile folder is not known");
            // With profile folder "/p" and title "a.pdf" the record names "/p/downloads/a.pdf".
            record->set_downloaded_file(
                (*browser_profile_dir + QStringLiteral("/downloads/") + title).toStdString());
        }
    }
    return std::vector<RecordPtr>{record};
}

std::optional<bool> ZazeDedu::is_logged_in(const vx::html::Element&) {
    return true;
}

} // namespace plugin::providers
