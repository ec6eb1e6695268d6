/*
 * Plays one of three sounds through a replaceable player shared by the whole process. Each call
 * checks the silent setting, fetches the player under a mutex and plays outside that lock. A
 * failure to play turns into a line on standard output, except a UserAbortError, which goes on to
 * the caller.
 */
#include "morvane/utils/Sounds.h"

#include "morvane/obj/Exception.h"

#include "morvane/config/BotConfig.h"
#include "morvane/utils/Text.h"

#include <QFileInfo>
#include <QProcess>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace morvane::utils {

namespace {

std::mutex g_mx;
std::shared_ptr<SoundPlayer> g_player;

std::shared_ptr<SoundPlayer> player() {
    std::lock_guard<std::mutex> g(g_mx);
    // Made on first use, and again after set_sound_player() was given null.
    if (!g_player)
        g_player = std::make_shared<AplayPlayer>();
    return g_player;
}

void play(Sound s) {
    if (config::is_silent())
        return;
    try {
        player()->play(s);
    } catch (const UserAbortError&) {
        throw;
    } catch (...) {
        std::cout << "Chime isnt imported correctly\n" << std::flush;
    }
}

} // namespace

QString AplayPlayer::sound_file(Sound sound) {
    const char* name = sound == Sound::Success ? "success" : sound == Sound::Error ? "error" : "warning";
    return resolve_file(QStringLiteral("bot/sounds/%1.wav").arg(QLatin1String(name)));
}

void AplayPlayer::play(Sound sound) {
    const QString file = sound_file(sound);
    if (!QFileInfo(file).isFile())
        throw std::runtime_error("sound file missing: " + file.toStdString());
    // Success means only that aplay was launched; what it does with the file afterwards is not
    // seen here.
    if (!QProcess::startDetached(QStringLiteral("aplay"), {QStringLiteral("-q"), file}))
        throw std::runtime_error("aplay cannot be started");
}

std::shared_ptr<SoundPlayer> set_sound_player(std::shared_ptr<SoundPlayer> p) {
    std::lock_guard<std::mutex> g(g_mx);
    std::swap(g_player, p);
    return p;
}

void notify() {
    play(Sound::Success);
}

void notify_bad() {
    play(Sound::Error);
}

void intervene() {
    play(Sound::Warning);
}

} // namespace morvane::utils
