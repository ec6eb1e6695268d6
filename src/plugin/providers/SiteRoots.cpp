/*
 * Looks up the configured root addresses of the sites and joins paths to them. There are two ways
 * to ask: site_root answers an unusable entry with an empty string, while require_root throws with
 * the reason from root_problem. Both use the same lookup and the same address check, so they agree
 * on which roots are usable.
 */
#include "plugin/providers/SiteRoots.h"

#include "morvane/config/BotConfig.h"

#include <QUrl>

namespace plugin::providers {

namespace {

// The configured value, or none when the member is missing or not a text.
std::optional<QString> configured(const RootRef& ref) {
    morvane::config::Json roots;
    try {
        roots = morvane::config::site_roots();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto it = roots.find(ref.label.toStdString());
    if (it == roots.end())
        return std::nullopt;
    const morvane::config::Json* v = &*it;
    // With a name the label's entry must be an object holding that member; without one the entry
    // itself must be the text.
    if (!ref.name.isEmpty()) {
        if (!v->is_object())
            return std::nullopt;
        auto n = v->find(ref.name.toStdString());
        if (n == v->end())
            return std::nullopt;
        v = &*n;
    }
    if (!v->is_string())
        return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

} // namespace

QString RootRef::member() const {
    return QStringLiteral("site_roots.") + label + (name.isEmpty() ? QString() : QLatin1Char('.') + name);
}

bool is_root_address(const QString& value) {
    const QUrl u(value, QUrl::StrictMode);
    // A query or fragment is refused because join_root appends paths to the end of the root.
    if (!u.isValid() || u.host().isEmpty() || u.hasQuery() || u.hasFragment())
        return false;
    const QString scheme = u.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString site_root(const RootRef& ref) {
    const std::optional<QString> v = configured(ref);
    return v && is_root_address(*v) ? *v : QString();
}

QString site_root(const QString& label, const QString& name) {
    return site_root(RootRef{label, name});
}

// Returns an empty text for a usable root. The messages start with a blank because require_root
// appends them to its own wording.
QString root_problem(const RootRef& ref) {
    const std::optional<QString> v = configured(ref);
    if (!v || v->isEmpty())
        return QStringLiteral(" is missing");
    if (!is_root_address(*v))
        return QStringLiteral(" is not an http(s) address: ") + *v;
    return {};
}

void require_root(const QString& botLabel, const RootRef& ref) {
    const QString problem = root_problem(ref);
    if (!problem.isEmpty())
        throw SiteRootError(
            (botLabel + QStringLiteral(": ") + ref.member() + QStringLiteral(" of bot_config.json") + problem)
                .toStdString());
}

QString bare_root(const QString& root) {
    QString r = root;
    while (r.endsWith(QLatin1Char('/')))
        r.chop(1);
    return r;
}

QString join_root(const QString& root, const QString& path) {
    QString p = path;
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    return bare_root(root) + QLatin1Char('/') + p;
}

QString link_under_root(const QString& root, const QString& link) {
    // Trimmed first, because a leading blank would hide the slash that join_root strips.
    return join_root(root, link.trimmed());
}

} // namespace plugin::providers
