#pragma once
// Answers to the window's prompt seam for widget tests: the three OK boxes recorded with their icon.

#include "kelvoran/ui/window/prompt_seam.h"

#include <QMessageBox>
#include <QString>

#include <functional>

namespace kelvoran::testing {

using BoxRecorder = std::function<void(QMessageBox::Icon icon, const QString& title, const QString& text)>;

// Information, warning and critical boxes go to record instead of the screen.
inline void record_boxes(ui::PromptSeam& prompts, const BoxRecorder& record)
{
    prompts.information = [record](QWidget*, const QString& title, const QString& text) {
        record(QMessageBox::Information, title, text);
    };
    prompts.warning = [record](QWidget*, const QString& title, const QString& text) {
        record(QMessageBox::Warning, title, text);
    };
    prompts.critical = [record](QWidget*, const QString& title, const QString& text) {
        record(QMessageBox::Critical, title, text);
    };
}

} // namespace kelvoran::testing
