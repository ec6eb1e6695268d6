#pragma once
// A seam for unattended runs: with VANDRELIX_DIALOG_SCRIPT=<file> set, every modal box and dialog
// of the desktop front end writes "title | text" to the standard error stream instead of waiting
// for the user, and takes its answer from the next line of the file: the name or text of a
// button ("OK", "Cancel", "Yes", "No", "Open", "Save"...), or for the connection dialog
// whitespace-separated `field=value` pairs (values percent-encoded, %20 for a blank) followed by
// its button. A box whose line is missing is closed as with the Escape key. Without the variable
// nothing changes. Tests install a script in-process with install().
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

class QMessageBox;

namespace gui {

class DialogScript {
public:
    // The active script, or null when none is set (read once from the environment).
    static DialogScript* active();
    // Tests: makes `answers` the script (replacing any other); uninstall() restores the environment.
    static void install(const QStringList& answers);
    static void uninstall();
    // Appends answers to the active script (nothing without one).
    static void append(const QStringList& answers);

    // Writes "title | text" and answers the next line (no value when the script is exhausted).
    std::optional<QString> next(const QString& title, const QString& text);
    // Every "title | text" written so far.
    QStringList transcript() const;

private:
    explicit DialogScript(QStringList answers) : m_answers(std::move(answers)) {}
    mutable std::mutex m_mx;
    QStringList m_answers;
    QStringList m_transcript;
};

// Runs a message box modally, or answers it from the active script. Answers what exec() would:
// the standard button chosen (QMessageBox::NoButton-like escape value when closed otherwise).
int run_message_box(QMessageBox& box);

// One connection-dialog answer: the fields to set and the button to press.
struct DialogAnswer {
    QList<QPair<QString, QString>> fields;
    QString button;
};
DialogAnswer parse_dialog_answer(const QString& line);

} // namespace gui
