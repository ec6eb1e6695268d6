// The settings document store (write_cfg, on a database of the test cluster, against the shipped
// schema) and the JSON converter it stores through. A case reads its input as a YAML settings
// document (the shipped defaults when it is none), then replaces a few of its values, chosen from
// the input, with values JSON or the schema cannot take: null, NaN, infinities, texts for groups,
// numbers out of bounds, lists and mappings nested 255 to 100 000 levels deep. Checks: a document
// holding a number that is not finite, nesting past the readers' bound or a finding of the
// schema's validator other than "unknown field" is refused, and the stored row and the document
// in use stay as they were; a stored document reads back by SQL as the document written; the
// converter refuses exactly the documents nested past its bound and converts the others back
// unchanged.
#include "config/SchemaValidator.h"
#include "config/Settings.h"
#include "fuzz/FuzzHarness.h"
#include "lib/orm/Connection.h"
#include "lib/text/JsonVariant.h"
#include "lib/text/PyJson.h"
#include "lib/yaml/Yaml.h"
#include "object/models/Models.h"
#include "object/models/UserConfig.h"
#include "support/TestSupport.h"

#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace {

// Dropped by tearDown; a run that ends at a failed case leaves it to the throw-away cluster (the
// libraries a drop needs may be gone while the process ends).
vxtest::TestDatabase* g_db = nullptr;
QVariantMap g_defaults;
int g_stored = 0, g_refused = 0, g_deep = 0; // for the run's summary

// The deepest nesting of lists and mappings in v (the top one counted), looked at no deeper than
// `stop`; and whether a number in it is not finite.
struct Shape {
    int depth = 0;
    bool nonFinite = false;
};
Shape shape_of(const QVariant& v, int stop) {
    Shape s;
    struct Frame {
        const QVariant* value;
        int depth;
    };
    std::vector<Frame> todo{{&v, 0}};
    while (!todo.empty()) {
        const Frame f = todo.back();
        todo.pop_back();
        const int t = f.value->userType();
        if (t == QMetaType::Double && !std::isfinite(f.value->toDouble()))
            s.nonFinite = true;
        const bool list = t == QMetaType::QVariantList;
        const bool map = t == QMetaType::QVariantMap;
        if (!list && !map)
            continue;
        s.depth = std::max(s.depth, f.depth + 1);
        if (f.depth + 1 >= stop)
            continue;
        if (list)
            for (const QVariant& e : *static_cast<const QVariantList*>(f.value->constData()))
                todo.push_back({&e, f.depth + 1});
        else
            for (const QVariant& e : *static_cast<const QVariantMap*>(f.value->constData()))
                todo.push_back({&e, f.depth + 1});
    }
    return s;
}

// Lists or mappings nested `depth` deep; every level is kept, so that the value is freed one level
// at a time (release) rather than by a recursion as deep.
struct Deep {
    std::vector<QVariant> levels;
    QVariant make(int depth, bool maps) {
        QVariant v = QStringLiteral("x");
        for (int i = 0; i < depth; ++i) {
            v = maps ? QVariant(QVariantMap{{QStringLiteral("k"), v}}) : QVariant(QVariantList{v});
            levels.push_back(v);
        }
        return v;
    }
    void release() {
        for (auto it = levels.rbegin(); it != levels.rend(); ++it)
            *it = QVariant();
        levels.clear();
    }
};

// The paths of the document's values (up to five names deep, at most 400).
void collect_paths(const QVariantMap& m, const QStringList& prefix, std::vector<QStringList>& out) {
    for (auto it = m.constBegin(); it != m.constEnd() && out.size() < 400; ++it) {
        QStringList p = prefix;
        p << it.key();
        out.push_back(p);
        if (it.value().userType() == QMetaType::QVariantMap && p.size() < 5)
            collect_paths(it.value().toMap(), p, out);
    }
}

QVariantMap with_value(QVariantMap doc, const QStringList& path, int i, const QVariant& value) {
    doc.insert(path[i], i + 1 == path.size()
                            ? value
                            : QVariant(with_value(doc.value(path[i]).toMap(), path, i + 1, value)));
    return doc;
}

// A value the store must take or refuse, chosen by r.
QVariant hostile_value(std::uint64_t r, Deep& deep) {
    const double inf = std::numeric_limits<double>::infinity();
    switch (r % 16) {
    case 0:
        return QVariant();
    case 1:
        return std::numeric_limits<double>::quiet_NaN();
    case 2:
        return (r >> 8) % 2 ? inf : -inf;
    case 3:
        return QStringLiteral("[object Object]");
    case 4:
        return -1;
    case 5:
        return 1e300;
    case 6:
        return true;
    case 7:
        return QVariantMap();
    case 8:
        return QVariantList{1, QStringLiteral("a"), QVariant()};
    case 9:
    case 10:
    case 11: {
        static const int depths[] = {250, 253, 254, 255, 256, 257, 300};
        return deep.make(depths[(r >> 8) % 7], (r >> 12) % 2);
    }
    case 12:
        // Rarely, the depth that once ran the converter's stack out.
        if ((r >> 8) % 16 == 0)
            return deep.make(100000, (r >> 12) % 2);
        return deep.make(400, (r >> 12) % 2);
    case 13:
        return QVariantList{std::numeric_limits<double>::quiet_NaN()};
    case 14:
        return qlonglong(std::numeric_limits<qint64>::min());
    default:
        return QStringLiteral("\u00e9\u20ac");
    }
}

std::string stored_text() {
    const orm::Row r = orm::exec1("SELECT setting::text FROM config ORDER BY username LIMIT 1");
    return r[0].as<std::string>();
}

// The validator's findings that make a document invalid (every one but "unknown field").
QStringList findings(const QVariantMap& doc) {
    config::Validator v(config::schema());
    v.validate(doc);
    QStringList out;
    for (const config::ValidationError& e : v.errors())
        if (e.message != QLatin1String("unknown field"))
            out << e.path + QStringLiteral(": ") + e.message;
    return out;
}

void check_converter(const QVariantMap& doc, const Shape& s) {
    std::optional<nlohmann::ordered_json> j;
    try {
        j = vx::text::variant_to_json(doc);
    } catch (const vx::text::JsonError&) {
        if (s.depth <= vx::text::kMaxJsonDepth)
            throw vxfuzz::Failure("the converter refused a document nested " + std::to_string(s.depth) +
                                  " deep");
        return;
    }
    if (s.depth > vx::text::kMaxJsonDepth)
        throw vxfuzz::Failure("the converter took a document nested past its bound");
    // Compared as text: NaN equals nothing, not even itself.
    if (vx::text::variant_to_json(vx::text::json_to_variant(*j)).dump() != j->dump())
        throw vxfuzz::Failure("the converter's value does not convert back to itself");
}

void check_store(const QVariantMap& doc, const Shape& s) {
    const object::SettingsDocument before = object::get_cfg();
    const std::string storedBefore = stored_text();
    const QStringList invalid =
        s.depth <= vx::text::kMaxJsonDepth && !s.nonFinite ? findings(doc) : QStringList();
    const bool mustRefuse = s.nonFinite || s.depth > vx::text::kMaxJsonDepth || !invalid.isEmpty();
    QString answer;
    bool thrown = false;
    try {
        answer = object::write_cfg(doc);
    } catch (const std::out_of_range&) {
        thrown = true; // no issuing -> quote -> confirm_part_availability: documented, nothing changes
    }
    const bool stored = !thrown && answer.isEmpty();
    ++(stored ? g_stored : g_refused);
    if (mustRefuse && stored)
        throw vxfuzz::Failure("stored a document that is not valid (" +
                              (s.nonFinite ? std::string("a number that is not finite")
                               : s.depth > vx::text::kMaxJsonDepth
                                   ? "nested " + std::to_string(s.depth) + " deep"
                                   : invalid.join("; ").toStdString()) +
                              ")");
    if (!stored) {
        if (stored_text() != storedBefore)
            throw vxfuzz::Failure("a refused document changed the stored row: " + answer.toStdString());
        if (object::get_cfg().get() != before.get())
            throw vxfuzz::Failure("a refused document replaced the document in use");
        return;
    }
    // What is stored reads back as what was written (NaN once read back as null).
    const nlohmann::json wrote = nlohmann::json::parse(vx::text::variant_to_json(doc).dump());
    const nlohmann::json read = nlohmann::json::parse(stored_text());
    if (read != wrote)
        throw vxfuzz::Failure("the stored document reads back otherwise: " + read.dump().substr(0, 300));
    if (object::get_cfg().get() == before.get())
        throw vxfuzz::Failure("a stored document did not replace the document in use");
}

void run(const QByteArray& input) {
    QVariantMap doc = g_defaults;
    try {
        const QVariant loaded = vx::yaml::load(input);
        if (loaded.userType() == QMetaType::QVariantMap)
            doc = loaded.toMap();
    } catch (const vx::yaml::Error&) {
    }
    // Logo bytes live in memory only; a document naming them is not what this case is about.
    QVariantMap profile = doc.value(QStringLiteral("profile")).toMap();
    for (auto it = profile.begin(); it != profile.end(); ++it)
        if (it.value().userType() == QMetaType::QVariantMap) {
            QVariantMap p = it.value().toMap();
            p.remove(QStringLiteral("logo_bin"));
            it.value() = p;
        }
    if (doc.contains(QStringLiteral("profile")))
        doc.insert(QStringLiteral("profile"), profile);

    Deep deep;
    {
        std::uint64_t r = qHash(input) * 0x9E3779B97F4A7C15ULL + 1;
        std::vector<QStringList> paths;
        collect_paths(doc, {}, paths);
        const int edits = paths.empty() ? 0 : int(r % 4);
        for (int i = 0; i < edits; ++i) {
            r = r * 6364136223846793005ULL + 1442695040888963407ULL;
            const QStringList& path = paths[std::size_t((r >> 20) % paths.size())];
            doc = with_value(doc, path, 0, hostile_value(r >> 33, deep));
        }
        const Shape s = shape_of(QVariant(doc), vx::text::kMaxJsonDepth + 8);
        g_deep += s.depth > vx::text::kMaxJsonDepth;
        check_converter(doc, s);
        if (g_db)
            check_store(doc, s);
        doc = QVariantMap(); // before the deep values' levels go
    }
    deep.release();
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_settings";
    d.defaultCases = 2000;
    d.maxInputBytes = 32 * 1024;
    d.caseSeconds = 30;
    d.dictionary = {".nan",
                    ".inf",
                    "-.inf",
                    "null",
                    "~",
                    "[[[[[[[[",
                    "]]]]",
                    "{a: {b: {c: ",
                    "}}}",
                    "database:\n",
                    "  invoice:\n    db_headers: ",
                    "issuing:\n  quote:\n",
                    "    min_line_item_cost: -1\n",
                    "    confirm_part_availability: ",
                    "true",
                    "no",
                    "profile:\n  tarvel:\n    bank:\n      currency: ",
                    "advanced_settings:\n",
                    "1e400",
                    "0x7fffffffffffffff",
                    "'",
                    "\"\\u0000\"",
                    "- ",
                    ": ",
                    "\n  ",
                    "&a ",
                    "*a"};
    d.setUp = [] {
        const QString src = vxtest::source_dir();
        config::load_schema(src + QStringLiteral("/install/config_schema.json"));
        object::set_default_cfg_path(src + QStringLiteral("/install/initial_config.yaml"));
        g_defaults = object::get_default_cfg();
        if (!vxtest::pg_available()) {
            std::fprintf(stderr, "fuzz_settings: no test PostgreSQL: the converter alone\n");
            return;
        }
        g_db = new vxtest::TestDatabase();
        orm::configure(QStringLiteral("default"), g_db->conninfo());
        object::declare_base_models();
        object::load_cfg();
    };
    d.builtinSeeds = [] {
        return std::vector<QByteArray>{
            "issuing:\n  quote:\n    confirm_part_availability: true\n    min_line_item_cost: "
            ".nan\ndatabase: null\n",
            "issuing:\n  quote:\n    confirm_part_availability: true\nadvanced_settings:\n  layout: "
            "[[[[[[1]]]]]]\n",
        };
    };
    d.run = run;
    d.tearDown = [] {
        std::fprintf(stderr, "fuzz_settings: %d documents stored, %d refused, %d nested past the bound\n",
                     g_stored, g_refused, g_deep);
        orm::close_connection();
        delete g_db;
        g_db = nullptr;
    };
    return d;
}
