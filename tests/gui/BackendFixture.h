#pragma once
// A back end for the tests: its install folder, a recorded context-property setter, any free
// intake port and a process end that is only recorded.
#include "GuiTestSupport.h"
#include "gui/backend/Backend.h"

#include <QMetaMethod>
#include <QString>
#include <QVariant>
#include <memory>
#include <utility>
#include <vector>

namespace guitest {

struct BackendFixture {
    explicit BackendFixture(std::shared_ptr<gui::backend::IUpdateClient> update = {},
                            const QVariantMap& connection = {}, int viewSaveDelayMs = 1000)
        : install(connection) {
        // The back end's record tables need the data model (declared on a database of the
        // test cluster).
        use_database();
        gui::backend::BackendOptions options;
        options.pluginServerPort = 0;
        options.updateClient = std::move(update);
        options.exitFunction = [this](int status) { exits.push_back(status); };
        options.viewSaveDelayMs = viewSaveDelayMs;
        backend = std::make_unique<gui::backend::Backend>(
            [this](const QString& name, const QVariant& value) { published.emplace_back(name, value); },
            nullptr, options);
    }
    // The value last published under a name (invalid when never).
    QVariant last(const QString& name) const {
        for (auto it = published.rbegin(); it != published.rend(); ++it)
            if (it->first == name)
                return it->second;
        return {};
    }
    int count(const QString& name) const {
        int n = 0;
        for (const auto& p : published)
            n += p.first == name;
        return n;
    }

    InstallFolder install;
    std::vector<std::pair<QString, QVariant>> published;
    std::vector<int> exits;
    std::unique_ptr<gui::backend::Backend> backend;
};

// Whether the back end has a method of that name with exactly these parameter types.
inline bool backend_has_method(const char* name, const QList<int>& types) {
    const QMetaObject& meta = gui::backend::Backend::staticMetaObject;
    for (int i = 0; i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        if (m.name() != name || m.parameterCount() != types.size())
            continue;
        bool same = true;
        for (int k = 0; k < types.size(); ++k)
            same = same && m.parameterType(k) == types[k];
        if (same)
            return true;
    }
    return false;
}

} // namespace guitest
