#pragma once
// One place through which every start-up and notification box is shown. The default shows a Qt
// message box on the GUI thread, also when called from another thread (the caller then waits for
// the answer, so the GUI thread must not be waiting for that caller), or writes to standard error
// ("title | text") when there is no GUI application; tests install their own sink and answer
// ahead. The dialog script (gui/DialogScript.h) answers the boxes of unattended runs.
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class MessageSink {
public:
    enum class Icon { Information, Warning, Critical, Question };
    enum Button { Ok = 0x1, Cancel = 0x2, Yes = 0x4, No = 0x8 };

    virtual ~MessageSink() = default;
    // Shows a modal box and answers the button the user chose.
    virtual int show(Icon icon, const QString& title, const QString& text, int buttons) = 0;
};

// The process's sink; never null. The caller holds it, so replacing the sink meanwhile is safe.
std::shared_ptr<MessageSink> message_sink();
// Replaces the sink (tests); an empty pointer restores the default.
void set_message_sink(std::shared_ptr<MessageSink> sink);

// A sink that records the boxes and answers from a queue (tests, headless runs).
class RecordingMessageSink : public MessageSink {
public:
    struct Box {
        Icon icon;
        QString title;
        QString text;
        int buttons;
    };
    // May be called from any thread; read boxes and set answers while no box is being shown.
    int show(Icon icon, const QString& title, const QString& text, int buttons) override;
    std::vector<Box> boxes;
    std::vector<int> answers; // consumed front first; Ok when empty

private:
    std::mutex m_mx;
};
