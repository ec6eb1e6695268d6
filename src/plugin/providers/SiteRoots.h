#pragma once
// The root addresses of the sites, read from the member "site_roots" of bot_config.json: by
// bot label a text ("zerar": "https://...") or, for sites with several roots, an object of
// named texts ("ririrore": {"app": ..., "public": ...}). No root is built in.
//
// A root is an http or https address without query or fragment, with or without its closing
// "/". The adapters join their paths to it with exactly one "/", and a link read from a page
// always lands under the root.
#include <QString>
#include <stdexcept>
#include <vector>

namespace plugin::providers {

struct RootRef {
    QString label; // the member under site_roots
    QString name;  // empty: the member is the root itself
    // "site_roots.<label>" or "site_roots.<label>.<name>"
    QString member() const;
};

// A root that is missing or not an http(s) address.
class SiteRootError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The configured root; the empty text when the configuration has none or it is unusable.
QString site_root(const RootRef& ref);
QString site_root(const QString& label, const QString& name = {});
// Throws SiteRootError "<bot label>: <member> of bot_config.json is missing" (or "... is not an
// http(s) address: <value>") when the root cannot be used.
void require_root(const QString& botLabel, const RootRef& ref);
// What is wrong with the root, to follow its member's name (" is missing", " is not an http(s)
// address: <value>"); empty when it can be used. An empty text counts as missing.
QString root_problem(const RootRef& ref);
bool is_root_address(const QString& value);

// The root, one "/" and the path (leading slashes of the path and closing slashes of the root
// dropped); an empty path gives the root with one closing "/".
QString join_root(const QString& root, const QString& path);
// The root without its closing slashes.
QString bare_root(const QString& root);
// A link read from a page, under the root: leading slashes collapsed, whatever the link says.
QString link_under_root(const QString& root, const QString& link);

} // namespace plugin::providers
