#pragma once
// The state behind Styles: the styles part as a pugixml tree with its collections indexed, and the
// caches that keep new formats deduplicated.
#include "lib/xlsx/Styles.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <pugixml.hpp>
#include <vector>

namespace vx::xlsx::detail {

class StylesImpl {
public:
    StylesImpl();                               // the default formats of a new workbook
    explicit StylesImpl(const QByteArray& xml); // throws Error(BadXml)

    static StylesImpl& of(Styles& s) { return *s.d; }
    static const StylesImpl& of(const Styles& s) { return *s.d; }

    int count() const;
    bool isValidIndex(int xf) const { return xf >= 0 && xf < count(); }
    Style style(int xf) const;
    Font font(int xf) const;
    Fill fill(int xf) const;
    Border border(int xf) const;
    Alignment alignment(int xf) const;
    QString numberFormat(int xf) const;
    bool isDateFormat(int xf) const;
    int addStyle(const Style& style);
    int withFont(int xf, const Font& font);
    int withFill(int xf, const Fill& fill);
    int withBorder(int xf, const Border& border);
    int withNumberFormat(int xf, const QString& code);
    int withAlignment(int xf, const Alignment& alignment);
    int dateStyle(int xf, bool withTime);
    int importStyle(const StylesImpl& from, int xf);
    bool isModified() const { return m_modified; }
    QByteArray toXml() const;

    void load(const QByteArray& xml);
    pugi::xml_node collection(const char* name);
    int appendUnique(const char* collectionName, std::vector<pugi::xml_node>& list,
                     QHash<QByteArray, int>& seen, const QByteArray& xml);
    int fontIndex(const QByteArray& xml);
    int fillIndex(const QByteArray& xml);
    int borderIndex(const QByteArray& xml);
    int numFmtId(const QString& code);
    int xfIndex(pugi::xml_node xfTemplate);
    int cloneXf(int xf, const char* attr, int value, const char* applyAttr);
    pugi::xml_node xfNode(int xf) const;
    void ensureHashes();

    std::unique_ptr<pugi::xml_document> m_doc;
    std::vector<pugi::xml_node> m_fonts, m_fills, m_borders, m_xfs;
    QHash<int, QString> m_numFmts;
    QHash<QByteArray, int> m_fontSeen, m_fillSeen, m_borderSeen, m_xfSeen;
    bool m_hashed = false;
    mutable std::vector<signed char> m_dateCache;
    QHash<quint64, QHash<int, int>> m_importCache; // per source (its serial): source xf -> xf here
    QHash<QString, int> m_numFmtCache;             // "xf|code" -> xf with that number format
    QHash<int, int> m_dateStyleCache;              // xf * 2 + withTime -> xf showing dates
    quint64 m_serial = 0;
    bool m_modified = false;
};

// A font element (<font> or a run's <rPr>) and back.
Font parseFont(const pugi::xml_node& node);
QByteArray fontXml(const Font& f, const char* element = "font");

} // namespace vx::xlsx::detail
