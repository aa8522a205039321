// A process killed with SIGKILL in the middle of an autosave or a manual save: the file it was
// replacing and the other project file must both still open. The writer goes through a temporary
// file that is renamed over the target only when complete; this shows it holds at the worst moment.

#include "kelvoran/base/json_io.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/autosave.h"
#include "kelvoran/project/manual_save.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_counts.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvoran {
namespace {

using testing::TempHome;
using namespace std::chrono_literals;

// Fills the project: one PDF (added once), one item and the measurements. Its file takes long
// enough to write that the kill lands inside the write: some MB of PDF text.
void fill(ProjectState& state, int measurements)
{
    if (state._pdf_state.order.isEmpty()) {
        QByteArray pdf = write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 100 100 l S"}});
        // Trailing bytes after %%EOF are kept as they are; they make the file large, not different.
        pdf += QByteArray(12 << 20, ' ');
        add_pdf_bytes(state._pdf_state, pdf, QStringLiteral("Plan.pdf"));
    }
    Item item;
    item.name = QStringLiteral("Floor");
    item.typ = QStringLiteral("Area");
    state.items = {item};
    state.measurements.clear();
    for (int i = 0; i < measurements; ++i)
        state.measurements.push_back(Measurement{i + 1,
                                                 0,
                                                 state._pdf_state.order.front(),
                                                 0,
                                                 QStringLiteral("Area"),
                                                 {{0, 0}, {10.0 + i, 0}, {10, 10}},
                                                 1.0});
    state._next_measurement_id = measurements + 1;
}

// Whether the file opens as a project, and with how many measurements.
std::optional<std::size_t> opened_measurements(const QString& path)
{
    ProjectState opened;
    OpenOptions options;
    options.take_lock = false;
    options.open_pdf_documents = false;
    const ProjectOpenResult result = open_project_file(opened, path, options);
    if (result.status != OpenStatus::Opened)
        return std::nullopt;
    return opened.measurements.size();
}

class KilledWhileWriting : public ::testing::TestWithParam<bool>
{
};

TEST_P(KilledWhileWriting, LeavesTheProjectFileAndTheAutosaveFileWhole)
{
    const bool kill_in_autosave = GetParam();
    TempHome home;
    const QString project = home.home_file(QStringLiteral("Site.morv"));

    // The files as the last save and the last autosave left them.
    ProjectState state;
    fill(state, 100);
    ASSERT_TRUE(save_project_to_path(state, project, ManualSaveHooks{}, project).saved);
    AutosaveEnv env;
    ASSERT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    const QString autosave = window_autosave_path(state);
    const QString killed = kill_in_autosave ? autosave : project;
    // The write's own temporary beside its target, named after it; the largest one's size.
    const auto temporary_size = [target = QFileInfo(killed)]() -> std::optional<qint64> {
        std::optional<qint64> largest;
        const QFileInfoList temporaries = target.absoluteDir().entryInfoList(
            {target.fileName() + QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
        for (const QFileInfo& entry : temporaries)
            largest = std::max(largest.value_or(0), entry.size());
        return largest;
    };
    ASSERT_FALSE(temporary_size().has_value());

    // The child takes the lock of its own.
    release_project_lock(state);
    fill(state, 5000);
    state.project_save_path = project;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child writes the larger project over and over, the way the program would: the
        // autosave's worker job, or the user's manual save.
        for (;;) {
            if (kill_in_autosave) {
                AutosavePreparation preparation = prepare_guarded_autosave(state, env);
                if (preparation.job)
                    write_autosave_job(*preparation.job);
                env._autosave_in_progress = false;
            } else {
                ManualSaveHooks hooks;
                hooks.confirm = [](const QString&, const QString&) { return true; };
                save_project_to_path(state, project, hooks, project);
            }
        }
    }

    // Killed once the temporary file has begun to grow, that is in the middle of the write.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    bool caught = false;
    while (!caught && std::chrono::steady_clock::now() < deadline) {
        caught = temporary_size().value_or(0) > (1 << 20);
        if (!caught)
            std::this_thread::sleep_for(100us);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(caught) << "the write was never caught under way";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The write was cut off: its temporary file is left half-written.
    EXPECT_TRUE(temporary_size().has_value());

    // Both files open, each with the old project or the new one, never a part of either.
    for (const QString& path : {project, autosave}) {
        SCOPED_TRACE(path.toStdString());
        const std::optional<std::size_t> measurements = opened_measurements(path);
        ASSERT_TRUE(measurements.has_value());
        EXPECT_TRUE(*measurements == 100u || *measurements == 5000u) << *measurements;
    }
}

INSTANTIATE_TEST_SUITE_P(AutosaveOrManualSave, KilledWhileWriting, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("InAnAutosave") : std::string("InAManualSave");
                         });

} // namespace
} // namespace kelvoran
