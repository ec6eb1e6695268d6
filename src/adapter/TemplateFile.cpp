/*
 * Reads a template's config.yaml in two ways: as parser events to learn the order of the keys, and
 * through the configuration loader to get the values. The events are needed because a QVariantMap
 * sorts its keys and loses the order of the file. KeyOrder fills a table from mapping path to key
 * list, and TemplateFile::section looks up the same paths to list a part of the configuration in
 * file order. Both must build the paths alike, with kSep between the keys.
 */
#include "adapter/TemplateFile.h"

#include "config/Config.h"

#include <QFile>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <vector>

namespace adapter {

namespace {

// A template configuration is a few kilobytes; anything this large is not one.
constexpr qint64 kMaxTemplateBytes = 4 * 1024 * 1024;
// Joins the keys of a path in the order table. A YAML key may itself contain a dot, so a dot would
// make two different paths look the same.
const QChar kSep(0x1f);

// Records the key order of every mapping reached through mapping keys from the top.
class KeyOrder : public YAML::EventHandler {
public:
    explicit KeyOrder(QHash<QString, QStringList>& out) : m_out(out) {}

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override { leaf(QStringLiteral("null")); }
    // The null string marks an alias: it still takes its turn as key or value, but is not recorded
    // as a key, and a mapping behind it gets no order of its own.
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override { leaf({}); }
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string& value) override {
        leaf(QString::fromStdString(value));
    }
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {
        open(false);
    }
    void OnSequenceEnd() override { close(); }
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                    YAML::EmitterStyle::value) override {
        open(true);
    }
    void OnMapEnd() override { close(); }

private:
    // One open mapping or sequence; the stack of them mirrors the nesting at the current event.
    struct Frame {
        bool map = false;
        bool tracked = false; // reached through mapping keys only
        QString path;
        bool expectingKey = true;
        QString key;
    };

    // Scalars in a mapping arrive as key, value, key, value, so each call flips expectingKey. For
    // "a: 1" the first call records a and keeps it as the current key, the second only flips back.
    // Items of a sequence change nothing.
    void leaf(const QString& text) {
        if (m_stack.empty())
            return;
        Frame& f = m_stack.back();
        if (!f.map)
            return;
        if (f.expectingKey) {
            if (f.tracked && !text.isNull())
                m_out[f.path].append(text);
            f.key = text;
            f.expectingKey = false;
        } else {
            f.expectingKey = true;
        }
    }

    // A collection is tracked only as the value of a known key in a tracked mapping, which shuts
    // out mappings inside sequences. Below the top, sheet_cfg gets the path "sheet_cfg" and a
    // mapping cols in it "sheet_cfg", kSep, "cols". The parent reference is not used after
    // push_back, which may move the frames.
    void open(bool map) {
        Frame child;
        child.map = map;
        if (m_stack.empty()) {
            child.tracked = true;
        } else {
            const Frame& parent = m_stack.back();
            child.tracked = parent.map && parent.tracked && !parent.expectingKey && !parent.key.isNull();
            child.path =
                parent.path.isEmpty() && m_stack.size() == 1 ? parent.key : parent.path + kSep + parent.key;
        }
        m_stack.push_back(child);
    }

    // A finished collection counts as one key or value of the mapping around it, so the parent
    // flips just as it does for a scalar.
    void close() {
        m_stack.pop_back();
        if (!m_stack.empty() && m_stack.back().map)
            m_stack.back().expectingKey = !m_stack.back().expectingKey;
    }

    QHash<QString, QStringList>& m_out;
    std::vector<Frame> m_stack;
};

} // namespace

TemplateFile read_template_file(const QString& folder) {
    TemplateFile t;
    t.path = folder + QStringLiteral("/config.yaml");
    QFile f(t.path);
    if (!f.open(QIODevice::ReadOnly))
        throw TemplateError(QStringLiteral("The template configuration %1 cannot be read: %2")
                                .arg(t.path, f.errorString())
                                .toStdString());
    // Tested before readAll(), so an oversized file is not brought into memory.
    if (f.size() > kMaxTemplateBytes)
        throw TemplateError(
            QStringLiteral("The template configuration %1 is too large").arg(t.path).toStdString());
    const QByteArray text = f.readAll();
    f.close();
    // The parser's events give the key order (and, for a broken file, the reason; aliases are not
    // expanded here); the values come from the configuration store's bounded loader.
    std::string reason;
    try {
        std::istringstream in(text.toStdString());
        YAML::Parser parser(in);
        KeyOrder order(t.order);
        parser.HandleNextDocument(order);
    } catch (const YAML::Exception& e) {
        reason = e.what();
    }
    QVariant parsed;
    try {
        parsed = reason.empty() ? config::read_yaml(t.path) : QVariant();
    } catch (const std::exception& e) {
        reason = e.what();
    }
    // A blank file passes this test although it gives no value, and is then refused below as not
    // being a mapping.
    if (!reason.empty() || (!parsed.isValid() && !text.trimmed().isEmpty()))
        throw TemplateError(QStringLiteral("The template configuration %1 is not valid YAML: %2")
                                .arg(t.path, QString::fromStdString(reason.empty() ? "not readable" : reason))
                                .toStdString());
    if (parsed.userType() != QMetaType::QVariantMap)
        throw TemplateError(
            QStringLiteral("The template configuration %1 is not a mapping").arg(t.path).toStdString());
    t.config = parsed.toMap();
    // A missing sheet_cfg, or one that is not a mapping, gives an empty layout here and no error.
    t.sheet_cfg = utils::DotDict(t.config.value(QStringLiteral("sheet_cfg")).toMap());
    return t;
}

// Follows key_path one part at a time and builds orderPath beside it. With required false a
// missing part gives an empty list, but a value present there that is not a mapping still throws.
// Keys that contain a dot cannot be reached, since the path is split at dots.
utils::DotPairs TemplateFile::section(const QString& key_path, bool flatten, bool required) const {
    QVariant v = config;
    QString orderPath;
    for (const QString& part : key_path.split(QLatin1Char('.'))) {
        const QVariantMap m = v.toMap();
        if (v.userType() != QMetaType::QVariantMap || !m.contains(part)) {
            if (!required)
                return {};
            throw TemplateError(QStringLiteral("The template configuration %1 has no '%2'")
                                    .arg(path, key_path)
                                    .toStdString());
        }
        v = m.value(part);
        orderPath = orderPath.isEmpty() ? part : orderPath + kSep + part;
    }
    if (!v.isValid() && !required)
        return {};
    if (v.userType() != QMetaType::QVariantMap)
        throw TemplateError(QStringLiteral("The template configuration %1: '%2' is not a mapping")
                                .arg(path, key_path)
                                .toStdString());

    utils::DotPairs out;
    // A std::function, because the lambda calls itself by name. With flatten, b: 1 followed by a:
    // {y: 2, x: 3} is listed as b, a.y, a.x; without it, as b and a, with the inner mapping as the
    // value of a. An empty inner mapping leaves no entry when flattened.
    std::function<void(const QVariantMap&, const QString&, const QString&)> walk =
        [&](const QVariantMap& m, const QString& at, const QString& prefix) {
            QStringList keys;
            for (const QString& k : order.value(at))
                if (m.contains(k) && !keys.contains(k))
                    keys << k;
            // Keys with no recorded order, such as those of an aliased mapping, follow in sorted
            // order so that no value is dropped.
            for (auto it = m.cbegin(); it != m.cend(); ++it)
                if (!keys.contains(it.key()))
                    keys << it.key();
            for (const QString& k : keys) {
                const QVariant value = m.value(k);
                const QString name = prefix.isEmpty() ? k : prefix + QLatin1Char('.') + k;
                if (flatten && value.userType() == QMetaType::QVariantMap)
                    walk(value.toMap(), at + kSep + k, name);
                else
                    out.append({name, value});
            }
        };
    walk(v.toMap(), orderPath, QString());
    return out;
}

} // namespace adapter
