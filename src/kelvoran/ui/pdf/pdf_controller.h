#pragma once
// The PDFs of a project in the window: adding them (with the prefix trimming question and fast mode
// for large files), deleting one with what was drawn on it, renaming one, and the PDF list that
// selects the PDF on the plan. The registry rules themselves are the core's (pdf_state.h); this
// module asks the questions, shows the answers and keeps the list and the plan in step.

#include "kelvoran/ui/window/change_notices.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvoran::ui {

class KelvoranQt;

namespace pdf_controller {

// Connects and enables the PDF buttons and list, the page arrows, the rotate buttons and the
// quality list, hooks the plan views to the tool mode and cursor, and runs the tile timer.
void connect_controls(KelvoranQt& win);

// "Add PDF": the multi-file dialog, then add_pdf_files with the chosen files.
void action_add_pdf(KelvoranQt& win);
// Registers the files as one batch: asks for the prefix to trim when the names suggest one, adds
// each file (a failure is shown and the next file follows), shows the first new PDF when none was
// shown, switches fast mode for files of 20 MiB or more, and requests an autosave when any file was
// added or replaced.
void add_pdf_files(KelvoranQt& win, const QStringList& paths);

// "Del PDF": after confirmation, the selected PDF and every measurement, dimension, earthwork and
// phase drawn on it leave the project.
void action_del_pdf(KelvoranQt& win);
// "Rename PDF": a new display name under the unchanged key.
void action_rename_pdf(KelvoranQt& win);

// The key of a PDF that can be shown, preferring the one asked for (reopened from its bytes when
// needed; a failure is logged under "open_lazy_pdf").
std::optional<QString> valid_pdf_key(KelvoranQt& win, const std::optional<QString>& key);
// Selects the key's entry in the PDF list without running its change handler.
void set_combo_to_key(KelvoranQt& win, const QString& key);
// The PDF list's index change: shows the first page of the PDF chosen.
void on_pdf_changed(KelvoranQt& win, int idx);
// Fills the PDF list with every PDF of the order under its display name, signals blocked.
void rebuild_pdf_list(KelvoranQt& win);

// Change notices. A replaced project: the PDF list, the current page (or the empty plan) and the
// quality list. A restored snapshot: the restored current PDF selected and its page drawn with the
// restored scale and rotation. An added PDF: the quality list. A removal, a unit switch or a scale:
// the page caption and scale label.
void on_change(KelvoranQt& win, Change changes);

} // namespace pdf_controller

} // namespace kelvoran::ui
