/*
 * Gives one test a record store in a temporary folder and installs it as the state of the whole
 * process until the helper is destroyed. Records reach that store through the installed state, so
 * they must be synced while the helper lives. Checks read the rows through a separate file view,
 * which shows what was really written and not what a record holds in memory. A further helper
 * counts the change signals an action raises.
 */
#pragma once
// The process's record store in a temp folder for one test, and helpers to look at it.
#include "morvane/obj/target/Model.h"
#include "morvane/state.h"
#include "morvane/store/StoreFixture.h"

#include <QSignalSpy>

namespace rectest {

using Json = nlohmann::ordered_json;

// Member order matters: the folder is declared first because the store and the file view are built
// from its path, and it is destroyed after them.
struct InstalledStore {
    storetest::TempStore t;
    std::shared_ptr<morvane::State> store = std::make_shared<morvane::State>(t.path());
    storetest::FileView file{t.path()};
    InstalledStore() { morvane::install_state(store); }
    ~InstalledStore() { morvane::install_state(nullptr); }
    // The stored document of a key.
    Json doc(const QString& key) const {
        const auto rows = file.rows("SELECT data_json FROM vectors WHERE pk = '" + key.toStdString() + "'");
        // A key without a row gives a null Json, not an error.
        return rows.empty() ? Json() : Json::parse(rows[0][0].toStdString());
    }
    int rows() const { return file.one("SELECT COUNT(*) FROM vectors").toInt(); }
    // Backdating the rows makes a later rewrite visible as a changed stamp, without waiting for
    // the clock to move on.
    void age_rows() const {
        file.exec(
            "UPDATE vectors SET created_at = '2000-01-01 00:00:00', updated_at = '2000-01-01 00:00:00'");
    }
    QString updated(const QString& key) const {
        return file.one("SELECT updated_at FROM vectors WHERE pk = '" + key.toStdString() + "'");
    }
};

inline int emits(morvane::Model* o, const std::function<void()>& action) {
    // The spy must exist before the action runs, since it counts just the signals raised while it
    // is connected.
    QSignalSpy spy(o, &morvane::Model::stateChanged);
    action();
    return spy.count();
}

} // namespace rectest
