#pragma once
// The back end as a utils::Progress (issuing, the mail connectors); every call may come from any
// thread, as the back end's notification calls may.
#include "gui/backend/Backend.h"
#include "utils/Progress.h"

namespace gui::backend {

class BackendProgress : public utils::Progress {
public:
    explicit BackendProgress(Backend& b) : m_b(b) {}
    using Progress::show_progress;
    void show_progress(int max, const QString& title, bool is_cancellable) override {
        m_b.show_progress(max, title, is_cancellable);
    }
    void inc_progress() override { m_b.inc_progress(); }
    void finish_progress(const QString& function_name, const QVariant& output) override {
        m_b.finish_progress(function_name, output);
    }
    void complete_progress_save_msg(const QString& path) override { m_b.complete_progress_save_msg(path); }
    void complete_progress_error_save_pdf_msg(const QString& path, const QString& error_text) override {
        m_b.complete_progress_error_save_pdf_msg(path, error_text);
    }
    void complete_progress_no_excel_in_system(const QString& path) override {
        m_b.complete_progress_no_excel_in_system(path);
    }

protected:
    Backend& m_b;
};

} // namespace gui::backend
