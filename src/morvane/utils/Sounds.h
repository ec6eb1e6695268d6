#pragma once
// The three sounds of the bot engine (success, error, a person is needed). Muted when the bot
// configuration's "silent" was true at load. A sound that cannot be played writes "Chime isnt
// imported correctly" to standard output; no error leaves these calls.
#include <QString>
#include <memory>

namespace morvane::utils {

enum class Sound { Success, Error, Warning };

// Plays a sound; throws on failure. The real one starts `aplay -q <file>` detached with our own
// WAV files (bot/sounds/<success|error|warning>.wav beside the framework's library).
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(Sound sound) = 0;
};

class AplayPlayer : public SoundPlayer {
public:
    void play(Sound sound) override;
    static QString sound_file(Sound sound);
};

// The player the three calls use (AplayPlayer unless replaced); answers the one it replaced.
std::shared_ptr<SoundPlayer> set_sound_player(std::shared_ptr<SoundPlayer> player);

void notify();
void notify_bad();
void intervene();

} // namespace morvane::utils
