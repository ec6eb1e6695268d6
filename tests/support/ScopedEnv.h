#pragma once
// Sets environment variables for the life of the object and restores the previous values (or
// their absence) afterwards. Programs started meanwhile inherit them.
#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace vxtest {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const char* name, const QByteArray& value) { set(name, value); }
    ~ScopedEnv() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second.first)
                qputenv(it->first.constData(), it->second.second);
            else
                qunsetenv(it->first.constData());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const char* name, const QByteArray& value) {
        m_saved.push_back({QByteArray(name), {qEnvironmentVariableIsSet(name), qgetenv(name)}});
        qputenv(name, value);
    }

private:
    std::vector<std::pair<QByteArray, std::pair<bool, QByteArray>>> m_saved;
};

} // namespace vxtest
