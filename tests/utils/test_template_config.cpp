// Template configuration: config.yaml of a template folder under the install folder.
#include "config/Config.h"
#include "support/TestSupport.h"
#include "utils/TemplateConfig.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Copies the files below one folder to the same relative places below another:
// "quote/mini/config.yaml" under from becomes "quote/mini/config.yaml" under to. The filter lists
// files alone, so empty folders are not recreated, and hidden files are left out.
void copy_tree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + "/" + QDir(from).relativeFilePath(src);
        // QFile::copy does not create folders, so the target's parent has to exist first.
        QDir().mkpath(QFileInfo(dst).absolutePath());
        QFile::copy(src, dst);
    }
}

// An install folder holding the shipped files and the test templates.
struct Install {
    // Deletes the folder when the Install goes out of scope, so the object must live as long as a
    // test reads templates. Each test makes its own and thereby points the configuration at a
    // fresh folder.
    QTemporaryDir dir;
    Install() {
        copy_tree(vxtest::source_dir() + "/install", dir.path());
        // Placed beside the shipped templates folder, so tests reach both kinds by a path relative
        // to the install folder without mixing them.
        copy_tree(vxtest::fixture("templates"), dir.path() + "/fixture_templates");
        // Runs last, when both trees are already in place under the folder it is given.
        config::init(dir.path());
    }
};

} // namespace

TEST(TemplateConfig, FlattensHeaderAndFooterAndWrapsSheetCfg) {
    Install inst;
    const utils::DotDict cfg = utils::get_template_config("fixture_templates/quote/mini");
    // The nesting bill_to, company, name turns into the single key "bill_to.company.name", whose
    // value is the cell "B9".
    EXPECT_EQ(cfg.attr("header").toMap(), (QVariantMap{{"our_ref", "G8"}, {"bill_to.company.name", "B9"}}))
        << "nested keys joined with '.', an empty mapping adds nothing";
    EXPECT_EQ(cfg.attr("footer").toMap(), (QVariantMap{{"total", "H4"}, {"bank.bank_iban", "E6"}}));
    const utils::DotDict sheet = cfg.sub("sheet_cfg");
    EXPECT_EQ(sheet.attr("page_max_rows_count").toInt(), 50);
    EXPECT_EQ(sheet.attr("last_col").toString(), "h");
    EXPECT_FALSE(sheet.attr("qr_code_position").isValid()) << "a missing layout key reads as no value";
    // Wrapping stops at the first level: "nested" reads as an ordinary map, and its key "inner"
    // does not become reachable from the sheet settings themselves, as the next check shows.
    EXPECT_EQ(sheet.attr("nested").toMap(), (QVariantMap{{"inner", 1}})) << "deeper mappings stay plain";
    EXPECT_FALSE(sheet.attr("inner").isValid());
    EXPECT_EQ(cfg.attr("title").toString(), "Mini quote") << "other entries unchanged";
    EXPECT_EQ(cfg.attr("profile").toMap(), (QVariantMap{{"company_name", "E1"}}));
}

TEST(TemplateConfig, MissingFileOrGroupFails) {
    Install inst;
    // A folder without a config file and a file lacking a needed group are told apart by the
    // exception type.
    EXPECT_THROW(utils::get_template_config("fixture_templates/quote/none"), std::runtime_error);
    EXPECT_THROW(utils::get_template_config("fixture_templates/quote/nosheet"), utils::TemplateConfigError);
}

TEST(TemplateConfig, ShippedTemplatesHaveTheGroupsIssuingNeeds) {
    Install inst;
    for (const char* type : {"quote", "opo", "invoice", "packing_list"}) {
        // Adds the template type to failure messages, since the checks below are the same for each
        // of the four.
        SCOPED_TRACE(type);
        const utils::DotDict cfg = utils::get_template_config(QString("templates/%1/tarvel").arg(type));
        for (const char* group : {"header", "footer", "profile", "items", "sheet_cfg"})
            EXPECT_TRUE(cfg.contains(group)) << group;
        const utils::DotDict sheet = cfg.sub("sheet_cfg");
        for (const char* key : {"first_row", "first_page_header_length", "page_max_rows_count",
                                "one_page_max_item_count", "pages_max_item_count_first_page",
                                "pages_max_item_count_last", "pages_max_item_count_other_page",
                                "first_item_index", "item_length", "other_page_header_length_seg_1",
                                "other_page_header_length_seg_2", "customer_ref_and_email_row_index",
                                "footer_length", "footer_source_address", "last_col", "logo_position"})
            EXPECT_TRUE(sheet.attr(key).isValid()) << key;
        // A page holds its header, its item blocks and (on the last page) the footer.
        const int rows = sheet.attr("page_max_rows_count").toInt();
        const int item = sheet.attr("item_length").toInt();
        // Checks the case where everything fits on one page. With 50 rows, a header of 20, a
        // footer of 10 and items of 4 rows, five items just fit (20 + 20 + 10), while a sixth
        // would print past the page.
        EXPECT_LE(sheet.attr("first_page_header_length").toInt() +
                      sheet.attr("one_page_max_item_count").toInt() * item +
                      sheet.attr("footer_length").toInt(),
                  rows);
        // A middle page has no footer, but its header comes in two segments that both take rows.
        EXPECT_LE(sheet.attr("other_page_header_length_seg_1").toInt() +
                      sheet.attr("other_page_header_length_seg_2").toInt() +
                      sheet.attr("pages_max_item_count_other_page").toInt() * item,
                  rows);
        const QVariantMap items = cfg.attr("items").toMap();
        EXPECT_TRUE(items.contains("headers") && items.contains("keys"));
        // Beside config.yaml: the workbook the sheet generator copies from (an xlsx package).
        QFile workbook(config::resolve_file(QString("templates/%1/tarvel/issue.xlsx").arg(type)));
        // Asserted because the reads below need an open file; a failure here ends the test,
        // including the types still to come.
        ASSERT_TRUE(workbook.open(QIODevice::ReadOnly)) << workbook.fileName().toStdString();
        // Moves the read position past the signature, so the next line searches the rest. Zip
        // archives store entry names uncompressed, which is why the sheet's path can be found
        // without unpacking.
        EXPECT_TRUE(workbook.read(4) == QByteArray("PK\x03\x04", 4)) << "a zip package";
        EXPECT_TRUE(workbook.readAll().contains("xl/worksheets/sheet1.xml"));
    }
}
