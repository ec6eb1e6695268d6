// Loading: the parser's events are turned into values directly, bottom-up, without the parser's
// own node graph. That keeps every outside-data limit in one place:
// - an alias inside the node it names (`a: &a [*a]`) is an error naming the anchor; the node graph
//   would hold a cycle and its conversion would never end;
// - every node is converted once and an alias reuses the converted value (Qt containers share
//   their data), so alias and merge-key chains cost their input size, not 2^n;
// - the document's size once every alias is expanded is counted and bounded, so a consumer that
//   walks the result (validation, a dump) stays bounded too; so is its depth, which aliases could
//   otherwise multiply past what any stack holds;
// - the stream is read for one document and the start of a second one only (yaml-cpp 0.7's
//   document loop never ends on some inputs, such as ",").
#include "lib/yaml/Yaml.h"

#include <QMap>

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vx::yaml {

namespace {

const std::string kTagPrefix = "tag:yaml.org,2002:";

// Collections nested in a loaded value, aliases expanded: the parser itself reads no more than
// about 500, so every value within this limit dumps to a text that loads again, and a consumer
// walking the value recursively stays well within its stack.
constexpr int kMaxDepth = 400;

enum class Kind { Null, Scalar, Sequence, Mapping };

const char* kindName(Kind k) {
    switch (k) {
    case Kind::Sequence:
        return "a list";
    case Kind::Mapping:
        return "a mapping";
    default:
        return "a scalar";
    }
}

// A converted node.
struct Built {
    Kind kind = Kind::Null;
    QVariant value;
    qint64 size = 1; // nodes of the value with every alias expanded
    int depth = 0;   // collections nested in it, aliases expanded
    YAML::Mark mark;
    bool mergeKey = false; // the plain scalar "<<"
    // Mapping: the expanded size of each entry's value (a merge takes its entries' sizes from it).
    std::shared_ptr<const QMap<QString, qint64>> sizes;
    // Sequence whose items are all mappings, the one list a merge key takes: those items.
    std::shared_ptr<const std::vector<Built>> maps;
    Kind firstOther = Kind::Null; // sequence: the kind of the first item that is not a mapping
    YAML::Mark firstOtherMark;
    bool allMaps = true;
};

// A collection being read.
struct Frame {
    Kind kind = Kind::Sequence;
    YAML::Mark mark;
    YAML::anchor_t anchor = YAML::NullAnchor;
    int depth = 1;
    // Sequence
    QVariantList items;
    qint64 size = 1;
    std::vector<Built> maps;
    bool allMaps = true;
    Kind firstOther = Kind::Null;
    YAML::Mark firstOtherMark;
    // Mapping
    bool hasKey = false;   // the key of the entry being read is complete
    bool mergeKey = false; // and it is the merge key "<<"
    QString keyText;
    QVariantMap merged, own;
    QMap<QString, qint64> mergedSizes, ownSizes;
};

[[noreturn]] void failAt(const std::string& what, const YAML::Mark& m) {
    throw Error(what + " at line " + std::to_string(m.line + 1) + ", column " + std::to_string(m.column + 1),
                m.line, m.column);
}

// Thrown by the probe that looks for a second document.
struct SecondDocument {
    YAML::Mark mark;
};

class Probe : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark& mark) override { throw SecondDocument{mark}; }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                    YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}
};

class Builder : public YAML::EventHandler {
public:
    explicit Builder(qint64 limit) : m_limit(limit) {}

    const QVariant& result() const { return m_result; }
    const YAML::Mark& documentMark() const { return m_documentMark; }

    void OnDocumentStart(const YAML::Mark& mark) override { m_documentMark = mark; }
    void OnDocumentEnd() override {}

    void OnAnchor(const YAML::Mark&, const std::string& name) override { m_pendingName = name; }

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        Built b;
        b.mark = mark;
        registerAnchor(anchor);
        finish(std::move(b), anchor);
    }

    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        const std::size_t i = std::size_t(anchor);
        if (i >= m_anchors.size() || m_state[i] == State::Unknown)
            failAt("found an undefined alias", mark);
        if (m_state[i] == State::Open)
            failAt("the alias *" + m_names[i] + " refers to the node that contains it (anchor '" +
                       m_names[i] + "')",
                   mark);
        Built b = m_anchors[i];
        b.mark = mark;
        finish(std::move(b), YAML::NullAnchor);
    }

    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  const std::string& text) override {
        registerAnchor(anchor);
        Built b;
        b.kind = Kind::Scalar;
        b.mark = mark;
        const QString s = QString::fromStdString(text);
        if (tag == "?") {
            b.value = resolve_plain(s);
            b.mergeKey = text == "<<";
        } else if (tag == "!" || tag == kTagPrefix + "str") {
            b.value = s;
        } else if (tag == kTagPrefix + "merge" && text == "<<" && atKey()) {
            b.value = s;
            b.mergeKey = true;
        } else {
            b.value = constructTagged(tag, s, mark);
        }
        finish(std::move(b), anchor);
    }

    void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        if (tag != "?" && tag != "!" && tag != kTagPrefix + "seq")
            unknownTag(tag, mark);
        registerAnchor(anchor);
        open(Kind::Sequence, mark, anchor);
    }

    void OnSequenceEnd() override {
        Frame f = std::move(m_frames.back());
        m_frames.pop_back();
        Built b;
        b.kind = Kind::Sequence;
        b.mark = f.mark;
        b.value = std::move(f.items);
        b.size = f.size;
        b.depth = f.depth;
        b.allMaps = f.allMaps;
        b.firstOther = f.firstOther;
        b.firstOtherMark = f.firstOtherMark;
        if (f.allMaps)
            b.maps = std::make_shared<const std::vector<Built>>(std::move(f.maps));
        finish(std::move(b), f.anchor);
    }

    void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        if (tag != "?" && tag != "!" && tag != kTagPrefix + "map")
            unknownTag(tag, mark);
        registerAnchor(anchor);
        open(Kind::Mapping, mark, anchor);
    }

    void OnMapEnd() override {
        Frame f = std::move(m_frames.back());
        m_frames.pop_back();
        // The mapping's own entries override the merged ones.
        for (auto it = f.own.constBegin(); it != f.own.constEnd(); ++it) {
            f.merged.insert(it.key(), it.value());
            f.mergedSizes.insert(it.key(), f.ownSizes.value(it.key()));
        }
        Built b;
        b.kind = Kind::Mapping;
        b.mark = f.mark;
        b.depth = f.depth;
        for (auto it = f.mergedSizes.constBegin(); it != f.mergedSizes.constEnd(); ++it)
            b.size += 1 + it.value();
        checkSize(b.size, f.mark);
        b.value = std::move(f.merged);
        b.sizes = std::make_shared<const QMap<QString, qint64>>(std::move(f.mergedSizes));
        finish(std::move(b), f.anchor);
    }

private:
    enum class State : unsigned char { Unknown, Open, Done };

    void registerAnchor(YAML::anchor_t anchor) {
        if (anchor == YAML::NullAnchor) {
            m_pendingName.clear();
            return;
        }
        const std::size_t i = std::size_t(anchor);
        if (i >= m_anchors.size()) {
            m_anchors.resize(i + 1);
            m_state.resize(i + 1, State::Unknown);
            m_names.resize(i + 1);
        }
        m_state[i] = State::Open;
        m_names[i] = m_pendingName;
        m_pendingName.clear();
    }

    // Whether the node being read is the key of a mapping entry.
    bool atKey() const {
        return !m_frames.empty() && m_frames.back().kind == Kind::Mapping && !m_frames.back().hasKey;
    }

    void open(Kind kind, const YAML::Mark& mark, YAML::anchor_t anchor) {
        Frame f;
        f.kind = kind;
        f.mark = mark;
        f.anchor = anchor;
        m_frames.push_back(std::move(f));
    }

    void checkSize(qint64 size, const YAML::Mark& mark) const {
        if (size > m_limit)
            failAt("the document holds more than " + std::to_string(m_limit) +
                       " nodes once its aliases are expanded",
                   mark);
    }

    // Where the node being read sits, for error texts: "database.password", "items[2]".
    std::string where() const {
        std::string path;
        bool isKey = false;
        for (const Frame& f : m_frames) {
            if (f.kind == Kind::Sequence) {
                path += "[" + std::to_string(f.items.size()) + "]";
            } else if (f.hasKey) {
                if (!path.empty())
                    path += '.';
                path += f.keyText.toStdString();
            } else if (&f == &m_frames.back()) {
                isKey = true;
            }
        }
        if (isKey)
            return path.empty() ? " (a key)" : " (a key in '" + path + "')";
        return path.empty() ? std::string() : " (at '" + path + "')";
    }

    [[noreturn]] void unknownTag(const std::string& tag, const YAML::Mark& mark) const {
        failAt("could not determine a constructor for the tag '" + tag + "'" + where(), mark);
    }

    // A scalar with an explicit standard tag (!!int "5"); any other tag is refused, as a safe
    // loader does. The refused text itself never appears in the error: it may be a password.
    QVariant constructTagged(const std::string& tag, const QString& s, const YAML::Mark& mark) const {
        const QVariant r = resolve_plain(s);
        const int t = r.userType();
        if (tag == kTagPrefix + "int" && t == QMetaType::LongLong)
            return r;
        if (tag == kTagPrefix + "float") {
            if (t == QMetaType::Double)
                return r;
            if (t == QMetaType::LongLong)
                return static_cast<double>(r.toLongLong());
        }
        if (tag == kTagPrefix + "bool" && t == QMetaType::Bool)
            return r;
        if (tag == kTagPrefix + "null" && !r.isValid())
            return {};
        if (tag == kTagPrefix + "timestamp" && (t == QMetaType::QDate || t == QMetaType::QDateTime))
            return r;
        for (const char* known : {"int", "float", "bool", "null", "timestamp"})
            if (tag == kTagPrefix + known)
                failAt("invalid value for the tag '" + tag + "'" + where(), mark);
        unknownTag(tag, mark);
    }

    // Adds the bases of a merge key ("<<: *base" or a list of bases) to the mapping being read;
    // in a list of bases an earlier one overrides a later one.
    void mergeInto(Frame& f, const Built& value) {
        std::vector<const Built*> bases;
        if (value.kind == Kind::Mapping) {
            bases.push_back(&value);
        } else if (value.kind == Kind::Sequence) {
            if (!value.allMaps)
                failAt(std::string("expected a mapping for merging, but found ") + kindName(value.firstOther),
                       value.firstOtherMark);
            for (const Built& m : *value.maps)
                bases.insert(bases.begin(), &m);
        } else {
            failAt("expected a mapping or list of mappings for merging", value.mark);
        }
        for (const Built* b : bases) {
            const QVariantMap bm = b->value.toMap();
            // Merging costs the entries it copies; that work is bounded like the expansion.
            m_mergeWork += bm.size();
            checkSize(m_mergeWork, value.mark);
            f.depth = std::max(f.depth, b->depth);
            for (auto it = bm.constBegin(); it != bm.constEnd(); ++it) {
                f.merged.insert(it.key(), it.value());
                f.mergedSizes.insert(it.key(), b->sizes ? b->sizes->value(it.key()) : 1);
            }
        }
    }

    // A node is complete: it goes to its anchor and into the collection around it.
    void finish(Built b, YAML::anchor_t anchor) {
        checkSize(b.size, b.mark);
        if (b.depth > kMaxDepth)
            failAt("the document is nested more than " + std::to_string(kMaxDepth) +
                       " levels deep once its aliases are expanded",
                   b.mark);
        if (anchor != YAML::NullAnchor) {
            m_anchors[std::size_t(anchor)] = b;
            m_state[std::size_t(anchor)] = State::Done;
        }
        if (m_frames.empty()) {
            m_result = std::move(b.value);
            return;
        }
        Frame& f = m_frames.back();
        f.depth = std::max(f.depth, 1 + b.depth);
        if (f.kind == Kind::Sequence) {
            f.size += b.size;
            checkSize(f.size, b.mark);
            if (b.kind != Kind::Mapping && f.allMaps) {
                f.allMaps = false;
                f.firstOther = b.kind;
                f.firstOtherMark = b.mark;
                f.maps.clear();
            }
            f.items.push_back(b.value);
            if (f.allMaps)
                f.maps.push_back(std::move(b));
            return;
        }
        if (!f.hasKey) {
            // Keys are texts (scalars); a list or mapping as key has no text form.
            if (b.kind == Kind::Sequence || b.kind == Kind::Mapping)
                failAt("while constructing a mapping: found unhashable key", b.mark);
            f.keyText = b.value.toString();
            f.mergeKey = b.mergeKey;
            f.hasKey = true;
            return;
        }
        const bool merge = f.mergeKey;
        const QString keyText = f.keyText;
        f.hasKey = f.mergeKey = false;
        f.keyText.clear();
        if (merge) {
            mergeInto(f, b);
            return;
        }
        f.own.insert(keyText, b.value);
        f.ownSizes.insert(keyText, b.size);
        f.size += 1 + b.size; // an upper bound while the mapping is read; exact at its end
        checkSize(f.size, b.mark);
    }

    qint64 m_limit;
    qint64 m_mergeWork = 0;
    std::vector<Frame> m_frames;
    std::vector<Built> m_anchors;
    std::vector<State> m_state;
    std::vector<std::string> m_names;
    std::string m_pendingName;
    QVariant m_result;
    YAML::Mark m_documentMark;
};

} // namespace

QVariant load(const QByteArray& text) {
    // Expanded size: a document without aliases is never refused for its size.
    const qint64 limit = std::max<qint64>(kMaxLoadedNodes, 2 * qint64(text.size()));
    std::istringstream in(text.toStdString());
    try {
        YAML::Parser parser(in);
        Builder builder(limit);
        if (!parser.HandleNextDocument(builder))
            return {};
        try {
            Probe probe;
            parser.HandleNextDocument(probe);
        } catch (const SecondDocument& second) {
            // A document that starts where the first one did: the parser made no progress.
            if (second.mark.pos == builder.documentMark().pos) {
                const int pos = second.mark.pos;
                const char c = pos >= 0 && pos < text.size() ? text.at(pos) : '\0';
                failAt(c > ' ' && c < 0x7f ? std::string("expected the node content, but found '") + c + "'"
                                           : std::string("expected the node content"),
                       second.mark);
            }
            throw Error("expected a single document in the stream, but found another document", -1, -1);
        }
        return builder.result();
    } catch (const YAML::DeepRecursion& e) {
        failAt("the document is nested too deeply", e.mark);
    } catch (const YAML::Exception& e) {
        throw Error(e.what(), e.mark.line, e.mark.column);
    }
}

} // namespace vx::yaml
