#pragma once
// A progress object for the connector tests: counts the steps and throws the cancel error at
// step `cancelAt` (0: never), as the back end does once the user has cancelled.
#include "utils/Progress.h"

#include <atomic>
#include <stdexcept>

namespace plugintest {

class CountingProgress final : public utils::Progress {
public:
    using Progress::show_progress;
    void show_progress(int, const QString&, bool) override {}
    void inc_progress() override {
        if (++steps == cancelAt)
            throw std::runtime_error("Operation aborted by user");
    }
    void finish_progress(const QString&, const QVariant&) override {}
    void complete_progress_save_msg(const QString&) override {}
    void complete_progress_error_save_pdf_msg(const QString&, const QString&) override {}
    void complete_progress_no_excel_in_system(const QString&) override {}
    std::atomic<int> steps{0};
    int cancelAt = 0;
};

} // namespace plugintest
