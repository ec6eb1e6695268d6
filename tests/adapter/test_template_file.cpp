// Template configurations read with their sections in file order.
#include "adapter/TemplateFile.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns the folder, not the file, because read_template_file takes a folder and looks for
// config.yaml in it. WriteOnly truncates, so a second call on the same folder replaces the
// configuration. A failed open gives a null path.
QString write_config(const QTemporaryDir& dir, const QByteArray& text) {
    QFile f(dir.filePath("config.yaml"));
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(text);
    return dir.path();
}

// Keeps the pairs in their stored order, so comparing the result with a QStringList checks the
// order as well as the names.
QStringList names(const utils::DotPairs& pairs) {
    QStringList out;
    for (const auto& p : pairs)
        out << p.first;
    return out;
}

} // namespace

TEST(TemplateFile, SectionsKeepTheFileOrder) {
    QTemporaryDir dir;
    const QString folder = write_config(dir, R"(
header:
  our_ref: G8
  date: G9
  contact:
    contact: B9
    company:
      company: B8
      address: B11
  after: A1
  empty: {}
profile:
  zeta: E1
  alpha: E2
reoccuring_header:
  page: [G, 10]
  our_ref: [G, 8]
items:
  headers:
    qty: D
    item_id: A
    "mfg": C+
  keys:
    remarks: [Remarks, -1]
sheet_cfg:
  last_col: h
  page_max_rows_count: 50
)");
    const adapter::TemplateFile t = adapter::read_template_file(folder);
    // With true as the second argument, nested mappings flatten to dotted names: contact, company
    // and address become contact.company.address. The mapping without members, empty, adds no
    // entry.
    EXPECT_EQ(names(t.section("header", true)),
              (QStringList{"our_ref", "date", "contact.contact", "contact.company.company",
                           "contact.company.address", "after"}));
    EXPECT_EQ(t.section("header", true)[3].second.toString(), "B8");
    EXPECT_EQ(names(t.section("profile")), (QStringList{"zeta", "alpha"}));
    EXPECT_EQ(names(t.section("reoccuring_header")), (QStringList{"page", "our_ref"}));
    EXPECT_EQ(t.section("reoccuring_header")[0].second.toList().value(1).toLongLong(), 10);
    // A dotted name reaches a nested mapping. The quotes around mfg in the file are not part of
    // the key.
    EXPECT_EQ(names(t.section("items.headers")), (QStringList{"qty", "item_id", "mfg"}));
    EXPECT_EQ(t.sheet_cfg.attr("page_max_rows_count").toLongLong(), 50);
    // keys exists only below items, so it is absent at the top level. The false third argument
    // gives an empty result where footer, asked for without it, throws.
    EXPECT_TRUE(t.section("keys", false, false).isEmpty()) << "an absent optional section";
    EXPECT_THROW(t.section("footer"), adapter::TemplateError);
    EXPECT_THROW(t.section("sheet_cfg.last_col"), adapter::TemplateError) << "not a mapping";
}

TEST(TemplateFile, MergedKeysFollowInKeyOrder) {
    QTemporaryDir dir;
    const QString folder = write_config(dir, R"(
base: &b
  z: 1
  a: 2
profile:
  <<: *b
  m: 3
)");
    const adapter::TemplateFile t = adapter::read_template_file(folder);
    // The section's own key m comes first; the merged ones follow sorted, a before z, although the
    // anchor lists z first.
    EXPECT_EQ(names(t.section("profile")), (QStringList{"m", "a", "z"}));
}

TEST(TemplateFile, UnreadableConfigurationsNameTheFile) {
    QTemporaryDir dir;
    // Has to run before write_config, while the folder is still empty.
    EXPECT_THROW(adapter::read_template_file(dir.path()), adapter::TemplateError) << "missing";
    write_config(dir, "a: [unclosed\n");
    try {
        adapter::read_template_file(dir.path());
        ADD_FAILURE() << "accepted";
    } catch (const adapter::TemplateError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("config.yaml")) << e.what();
    }
    // Valid YAML, but the root has to be a mapping.
    write_config(dir, "- a list\n");
    EXPECT_THROW(adapter::read_template_file(dir.path()), adapter::TemplateError);
}

TEST(TemplateFile, ShippedTemplatesRead) {
    for (const char* kind : {"quote", "invoice", "opo", "packing_list"}) {
        const adapter::TemplateFile t =
            adapter::read_template_file(vxtest::source_dir() + "/install/templates/" + kind + "/tarvel");
        EXPECT_FALSE(t.section("header", true).isEmpty()) << kind;
        EXPECT_FALSE(t.sheet_cfg.isEmpty()) << kind;
    }
    const adapter::TemplateFile quote =
        adapter::read_template_file(vxtest::source_dir() + "/install/templates/quote/tarvel");
    EXPECT_EQ(names(quote.section("header", true)).mid(0, 3), (QStringList{"our_ref", "date", "page"}));
}
