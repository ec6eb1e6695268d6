#include "Package.h"

#include "XlsxError.h"
#include "XmlScanner.h"

#include <QStringList>
#include <pugixml.hpp>

namespace vx::xlsx::detail {

bool isRelType(const QString& type, const QString& expected) {
    if (type == expected)
        return true;
    const int a = type.lastIndexOf(QLatin1Char('/')), b = expected.lastIndexOf(QLatin1Char('/'));
    return a >= 0 && b >= 0 && QStringView(type).mid(a) == QStringView(expected).mid(b) &&
           type.contains(QLatin1String("relationships"));
}

std::vector<PartRel> parseRels(const QByteArray& xml) {
    pugi::xml_document doc;
    const auto res = doc.load_buffer(xml.constData(), std::size_t(xml.size()));
    if (!res)
        throw Error(Error::Kind::BadXml,
                    QStringLiteral("Broken relationships part: %1").arg(QLatin1String(res.description())));
    auto root = doc.document_element();
    std::vector<PartRel> out;
    for (auto r : root.children()) {
        if (r.type() != pugi::node_element)
            continue;
        out.push_back(PartRel{QString::fromUtf8(r.attribute("Id").value()),
                              QString::fromUtf8(r.attribute("Type").value()),
                              QString::fromUtf8(r.attribute("Target").value()),
                              QString::fromUtf8(r.attribute("TargetMode").value())});
    }
    return out;
}

QByteArray relsXml(const std::vector<PartRel>& rels) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& r : rels) {
        out += "<Relationship Id=\"" + escaped(r.id) + "\" Type=\"" + escaped(r.type) + "\" Target=\"" +
               escaped(r.target) + '"';
        if (!r.mode.isEmpty())
            out += " TargetMode=\"" + escaped(r.mode) + '"';
        out += "/>";
    }
    out += "</Relationships>";
    return out;
}

QString relsPathOf(const QString& partPath) {
    const int slash = partPath.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash < 0 ? QString() : partPath.left(slash + 1);
    return dir + QStringLiteral("_rels/") + partPath.mid(slash + 1) + QStringLiteral(".rels");
}

QString resolveTarget(const QString& sourcePart, const QString& target) {
    QString t = target;
    QStringList parts;
    if (t.startsWith(QLatin1Char('/'))) {
        t.remove(0, 1);
    } else {
        const int slash = sourcePart.lastIndexOf(QLatin1Char('/'));
        if (slash >= 0)
            parts = sourcePart.left(slash).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    }
    for (const QString& seg : t.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (seg == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (seg != QLatin1String("."))
            parts << seg;
    }
    return parts.join(QLatin1Char('/'));
}

QString relativeTarget(const QString& sourcePart, const QString& partPath) {
    const int slash = sourcePart.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash < 0 ? QString() : sourcePart.left(slash + 1);
    if (!dir.isEmpty() && partPath.startsWith(dir))
        return partPath.mid(dir.size());
    return QLatin1Char('/') + partPath;
}

QString freeRelId(const std::vector<PartRel>& rels) {
    int n = 1;
    for (;;) {
        const QString id = QStringLiteral("rId%1").arg(n);
        bool used = false;
        for (const auto& r : rels)
            if (r.id == id) {
                used = true;
                break;
            }
        if (!used)
            return id;
        ++n;
    }
}

} // namespace vx::xlsx::detail
