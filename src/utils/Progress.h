#pragma once
// The progress interface that long operations (issuing a document, a spreadsheet import) report
// through: a progress display with a maximum, one step at a time, and how the work ended. The back
// end implements it with its dialogs; every call may come from any thread. FlexibleClass is the
// do-nothing one used when a caller hands none: each call only writes a debug line to the logger
// "issue".
#include <QString>
#include <QVariant>

#include <stdexcept>

namespace utils {

// The user cancelled the progress display (for implementations without an error of their own).
class OperationAborted : public std::runtime_error {
public:
    OperationAborted() : std::runtime_error("Operation aborted by user") {}
};

class Progress {
public:
    virtual ~Progress() = default;

    // Opens the progress display with that maximum.
    virtual void show_progress(int max, const QString& title, bool is_cancellable) = 0;
    void show_progress(int max) { show_progress(max, QStringLiteral("Work in progress"), true); }
    // One step. When the user has cancelled, closes the display and throws ("Operation aborted by
    // user"), which ends the caller's work.
    virtual void inc_progress() = 0;
    // The step `function_name` ended with `output` (an import's result, for its dialog).
    virtual void finish_progress(const QString& function_name, const QVariant& output) = 0;
    // The file at `path` was saved ("File saved successfully", with a way to open it).
    virtual void complete_progress_save_msg(const QString& path) = 0;
    // The spreadsheet at `path` was saved but its PDF failed ("PDF Error - Excel Saved").
    virtual void complete_progress_error_save_pdf_msg(const QString& path, const QString& error_text) = 0;
    // The file at `path` was saved and no spreadsheet program is there to open it.
    virtual void complete_progress_no_excel_in_system(const QString& path) = 0;
};

class FlexibleClass final : public Progress {
public:
    using Progress::show_progress;
    void show_progress(int max, const QString& title, bool is_cancellable) override;
    void inc_progress() override;
    void finish_progress(const QString& function_name, const QVariant& output) override;
    void complete_progress_save_msg(const QString& path) override;
    void complete_progress_error_save_pdf_msg(const QString& path, const QString& error_text) override;
    void complete_progress_no_excel_in_system(const QString& path) override;
};

} // namespace utils
