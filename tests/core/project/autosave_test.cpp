#include "kelvoran/project/autosave.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/manual_save.h"
#include "kelvoran/project/project_counts.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kelvoran {
namespace {

using testing::TempHome;

QString pdf_key(int n)
{
    return QStringLiteral("embedded://plan%1.pdf#%2").arg(n).arg(n, 12, 10, QLatin1Char('0'));
}

// Items, measurements (all on the first item) and PDFs with bytes, as the writer collects them.
void fill(ProjectState& state, int items, int measurements, int pdfs)
{
    // The contents are replaced, not added to, so a second call with smaller numbers is a loss of
    // work: 150 measurements and then 137 means 13 removed.
    state.items.clear();
    for (int i = 0; i < items; ++i) {
        Item item;
        item.name = QStringLiteral("Item %1").arg(i);
        item.typ = QStringLiteral("Area");
        state.items.push_back(item);
    }
    state.measurements.clear();
    for (int i = 0; i < measurements; ++i) {
        Measurement m;
        m.id = i + 1;
        // Points at the first item, so a fill without items must also ask for no measurements, as
        // the empty-state tests do.
        m.item_idx = 0;
        m.typ = QStringLiteral("Area");
        m.points = {{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}};
        state.measurements.push_back(m);
    }
    state._next_measurement_id = measurements + 1;
    // Bytes are erased while the order still names their keys; clearing the order first would
    // leave nothing to find them by. The loop walks a copy, so it holds whatever erase_bytes does
    // to the list.
    for (const QString& key : QStringList(state._pdf_state.order))
        state._pdf_state.erase_bytes(key);
    state._pdf_state.order.clear();
    for (int i = 0; i < pdfs; ++i) {
        state._pdf_state.order << pdf_key(i);
        state._pdf_state.set_bytes(pdf_key(i), QByteArray("%PDF-1.4 plan ") + QByteArray::number(i));
    }
}

// The PDF as the registry forgets it (without the deletion's record of it).
void drop_pdf(ProjectState& state, const QString& key)
{
    state._pdf_state.order.removeAll(key);
    state._pdf_state.erase_bytes(key);
}

// The hooks capture the fixture and write into its members, so a test can set the answer or move
// the clock between two runs of the same environment. By default a question is answered No.
class AutosaveTest : public ::testing::Test
{
protected:
    AutosaveTest()
    {
        // A test that installs its own confirm hook also gives up the title check and the record
        // in questions.
        env.confirm = [this](const QString& title, const QString& text) {
            questions.push_back(text);
            EXPECT_EQ(title, QStringLiteral("Confirm autosave reduction"));
            return answer;
        };
        // Time moves only when a test changes the clock, so the backup interval can be hit to the
        // second without waiting.
        env.monotonic_seconds = [this] { return clock; };
        env.set_status = [this](const QString& text) { statuses.push_back(text); };
    }

    // Worked out from the state at each call, so the result changes once a test sets the project
    // path or the autosave path.
    QString target() const { return window_autosave_path(state); }
    static QString error_log() { return QString::fromUtf8(TempHome::read_all(error_log_file())); }
    static Json read_file(const QString& path) { return read_json_file(path); }
    QString last_status() const { return statuses.empty() ? QString() : statuses.back(); }

    // Declared first, so it is constructed before the state and the environment and destroyed
    // after them.
    TempHome home;
    ProjectState state;
    AutosaveEnv env;
    std::vector<QString> questions;
    std::vector<QString> statuses;
    bool answer = false;
    double clock = 1000.0;
};

// ---- File names -----------------------------------------------------------------------------------

TEST_F(AutosaveTest, FileNamesFollowTheProjectFile)
{
    // Letters of any script, digits, spaces, hyphens and underscores stay; other characters become
    // an underscore, and a run of them becomes one, so the three dots left of "....morv" give "_".
    // Only the last extension is dropped, outer spaces are trimmed, and a name with nothing left
    // becomes "project". The last case shows that the folder's name plays no part in the base.
    struct Case
    {
        QString project;
        QString base;
    };
    const std::vector<Case> cases = {
        {"/p/Haus Nr. 5 (neu).morv", "Haus Nr_ 5 _neu_"},
        {"/p/....morv", "_"},
        {"/p/.morv", "project"},
        {"/p/plan.v2.morv", "plan_v2"},
        {"/p/  spaced out  .json", "spaced out"},
        {QString::fromUtf8("/p/Über-Plan_1 ñ.morv"), QString::fromUtf8("Über-Plan_1 ñ")},
        {QString::fromUtf8("/p/設計図.klv"), QString::fromUtf8("設計図")},
        {QString::fromUtf8("/p/a\u00b7b/c.morv"), "c"},
    };
    // The base is whatever precedes the last hyphen with its sixteen hexadecimal digits, so
    // hyphens inside a project name, as in "Über-Plan_1 ñ", stay in the first group.
    const QRegularExpression name("^(.*)-([0-9a-f]{16})\\.autosave\\.morv$");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.project.toStdString());
        const QString path = autosave_path_for_project(c.project);
        EXPECT_EQ(QFileInfo(path).absolutePath(), autosave_dir());
        const QRegularExpressionMatch match = name.match(QFileInfo(path).fileName());
        ASSERT_TRUE(match.hasMatch()) << path.toStdString();
        EXPECT_EQ(match.captured(1), c.base);
    }

    // The hash is that of the canonical path: the same project through another form of its path gets
    // the same file, a namesake in another folder another one.
    EXPECT_EQ(QFileInfo(autosave_path_for_project(QStringLiteral("/p/House.morv"))).fileName(),
              QStringLiteral("House-813af86afb7ee568.autosave.morv"));
    EXPECT_EQ(autosave_path_for_project(QStringLiteral("/p/x/../House.morv")),
              autosave_path_for_project(QStringLiteral("/p/House.morv")));
    EXPECT_NE(autosave_path_for_project(QStringLiteral("/q/House.morv")),
              autosave_path_for_project(QStringLiteral("/p/House.morv")));

    // Without a project path, whether absent or empty, the autosave goes to one common file in the
    // home folder. Next come the file derived from the project path and, ahead of both, a path set
    // in _autosave_project_path, which is used exactly as it stands without a hash.
    EXPECT_EQ(autosave_path_for_project(std::nullopt), home.home_file("Morvalen_project_autosave.json"));
    EXPECT_EQ(autosave_path_for_project(QString()), autosave_project_path());
    EXPECT_EQ(window_autosave_path(state), autosave_project_path());
    state.project_save_path = QStringLiteral("/p/House.morv");
    EXPECT_EQ(window_autosave_path(state), autosave_path_for_project(QStringLiteral("/p/House.morv")));
    state._autosave_project_path = QStringLiteral("/chosen/by/the/lock.morv");
    EXPECT_EQ(window_autosave_path(state), QStringLiteral("/chosen/by/the/lock.morv"));
}

// ---- A written autosave ---------------------------------------------------------------------------

TEST_F(AutosaveTest, WriteRecordsTheCountsLogsAndReports)
{
    fill(state, 2, 5, 1);
    state.price_config_path = home.home_file("Documents/Morvalen/pricing_config_test.json");
    state.material_price_rules = {Json{{"name", "Concrete"}, {"price", 120.0}}};

    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    EXPECT_TRUE(questions.empty());

    const Json written = read_file(autosave_project_path());
    EXPECT_EQ(written["measurements"].size(), 5u);
    EXPECT_EQ(written["pdf_embedded"].size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(autosave_project_path() + ".tmp"));

    // The recorded counts must equal those recounted from the file on disk, so the baseline for
    // the next run describes what was really written.
    EXPECT_EQ(state._last_autosave_counts, project_counts(written));
    EXPECT_EQ(state._last_autosave_counts.size(), 10u);
    EXPECT_EQ(state._last_autosave_pdf_order, QStringList{pdf_key(0)});
    // An autosave does not write the project file, so the project counts as changed afterwards.
    // The flag is raised by the written autosave itself: the failure tests below find it still
    // false.
    EXPECT_TRUE(state._has_unsaved_changes);
    EXPECT_EQ(last_status(),
              QStringLiteral("Autosaved. Items: 2, measurements: 5, earthworks: 0, phases: 0."));
    EXPECT_EQ(env._autosave_validation_counter, 1);

    // The old counts are the ones a fresh state starts with. They have no budget_versions entry,
    // hence nine old counts beside ten new ones.
    EXPECT_TRUE(error_log().contains(
        "[autosave] saved new={'items': 2, 'measurements': 5, 'earthworks': 0, 'phases': 0, 'pdfs': 1, "
        "'email_log': 0, 'procurement': 0, 'quantity_sets': 0, 'references': 0, 'budget_versions': 0} "
        "old={'items': 0, 'measurements': 0, 'earthworks': 0, 'phases': 0, 'pdfs': 0, 'email_log': 0, "
        "'procurement': 0, 'quantity_sets': 0, 'references': 0} path=" +
        autosave_project_path() + "\n"));

    // The user's price book is rewritten with the rules in memory.
    const Json book = read_file(state.price_config_path);
    EXPECT_EQ(book["materials"].size(), 1u);
    // The labor section is present although the test sets no labor rules, so a rewritten book
    // still has both parts.
    EXPECT_TRUE(book.contains("labor"));
}

TEST_F(AutosaveTest, PriceBookThatFailedToLoadIsNotOverwritten)
{
    fill(state, 1, 1, 0);
    state.price_config_path = home.home_file("Documents/Morvalen/pricing_config_test.json");
    TempHome::write_text(state.price_config_path, "not a price book {");
    // The rules in memory did not come from the file in this case, so writing them would wipe out
    // text the user may still repair. The autosave itself goes ahead; just the book is left alone.
    env.price_book_file_loaded = false;
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    EXPECT_EQ(TempHome::read_all(state.price_config_path), QByteArray("not a price book {"));
}

// The template library is rewritten by its own rules after a written autosave, and only then; its
// failure leaves the autosave written.
TEST_F(AutosaveTest, TemplateLibraryFollowsAWrittenAutosaveOnly)
{
    fill(state, 1, 1, 0);
    int rewrites = 0;
    // The counter goes up before the throw, so the call is counted although it fails. The second
    // run stops at the loading flag and never reaches the hook.
    env.rewrite_template_library = [&rewrites] {
        ++rewrites;
        throw std::runtime_error("library folder is read-only");
    };
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    EXPECT_EQ(rewrites, 1);
    state._loading_project = true;
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::NotRun);
    EXPECT_EQ(rewrites, 1);
}

TEST_F(AutosaveTest, NothingRunsWhileLoadingSwitchedOffOrAlreadyUnderWay)
{
    fill(state, 1, 20, 1);
    state._loading_project = true;
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::NotRun);
    state._loading_project = false;
    state._autosave_enabled = false;
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::NotRun);
    EXPECT_FALSE(QFileInfo::exists(autosave_project_path()));
    state._autosave_enabled = true;

    // A timer that fires while the reduction question is open finds the autosave under way.
    ASSERT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    // Going from 20 measurements to none is a large enough loss to raise the question, which the
    // nested run needs in order to have a moment to fire in.
    fill(state, 1, 0, 1);
    std::vector<AutosaveOutcome> nested;
    // The inner run has to return before it asks anything; if it did ask, this hook would call
    // itself without end. The outer run ends as Skipped because the hook answers No, and the flag
    // that blocked the inner run must be down again afterwards, or no later autosave could start.
    env.confirm = [&](const QString&, const QString&) {
        nested.push_back(run_guarded_autosave(state, env));
        return false;
    };
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Skipped);
    EXPECT_EQ(nested, std::vector<AutosaveOutcome>{AutosaveOutcome::NotRun});
    EXPECT_FALSE(env._autosave_in_progress);
}

TEST_F(AutosaveTest, FailedWriteRecordsNothingAndIsReported)
{
    // The autosave's own place beside the status line.
    QString place;
    env.set_saved_status = [&place](const QString& text) { place = text; };
    env.set_failed_status = [&place](const QString& text) { place = text; };
    fill(state, 1, 3, 1);
    ASSERT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    ASSERT_TRUE(place.startsWith("Autosaved. "));
    const Json recorded = state._last_autosave_counts;
    statuses.clear();
    // The successful run above raised the flag; it is lowered here so that the check below can
    // tell whether a failed run touches it.
    state._has_unsaved_changes = false;

    // The autosave folder cannot be made: a file stands where it should be.
    TempHome::write_text(home.home_file("blocked"), "x");
    // The parent of this path is an ordinary file, so the folder cannot be created whatever rights
    // the test runs with.
    state._autosave_project_path = home.home_file("blocked/House.autosave.morv");
    // One measurement more than the baseline, so no reduction question can get in the way of the
    // failure.
    fill(state, 1, 4, 1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Failed);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test of
    // the captured output.
    EXPECT_EQ(out.rfind("Autosave error: ", 0), 0u) << out;
    EXPECT_TRUE(error_log().contains("\n[") && error_log().contains("] autosave_project: "));
    EXPECT_EQ(state._last_autosave_counts, recorded);
    EXPECT_FALSE(state._has_unsaved_changes);
    EXPECT_FALSE(env._autosave_in_progress);
    // The status line and the autosave's place both say it failed, and why: the folder named.
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses.back(), "Autosave failed: Cannot create folder " + home.home_file("blocked"));
    EXPECT_EQ(place, statuses.back());

    // A failure of the write itself gives the writer's cause; the note stays until one succeeds.
    state._autosave_project_path.reset();
    // With the path reset the folder is usable again, so the failure now comes from the writer.
    // The text of its exception follows "Autosave failed: " unchanged in both status places.
    env.write_payload = [](const QString&, const ProjectFileSnapshot&) {
        throw FileWriteError("Cannot write x: No space left on device");
    };
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Failed);
    EXPECT_EQ(place, "Autosave failed: Cannot write x: No space left on device");
    EXPECT_EQ(last_status(), place);

    // The next request tries again.
    env.write_payload = {};
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    EXPECT_EQ(count_of(state._last_autosave_counts, "measurements"), 4);
    EXPECT_EQ(place, "Autosaved. Items: 1, measurements: 4, earthworks: 0, phases: 0.");
}

// ---- The reduction question -----------------------------------------------------------------------

TEST_F(AutosaveTest, LargeMeasurementLossIsWrittenOnlyWhenConfirmed)
{
    fill(state, 1, 150, 1);
    ASSERT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);

    // 12 of 150 may go without a question.
    fill(state, 1, 138, 1);
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    EXPECT_TRUE(questions.empty());

    // The write above moved the baseline down to 138, from which 137 would be a loss of one.
    // Growing back to 150, which needs no question, restores the baseline for the case at the
    // limit.
    fill(state, 1, 150, 1);
    ASSERT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    const QByteArray before = TempHome::read_all(target());

    // 13 asks; No writes nothing and says why.
    fill(state, 1, 137, 1);
    answer = false;
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Skipped);
    ASSERT_EQ(questions.size(), 1u);
    // The list has a line only for a count that fell, while the reason also gives earthworks and
    // items, which did not change.
    EXPECT_EQ(
        questions[0],
        QStringLiteral("Autosave detected that the project state is smaller than the previous "
                       "saved/autosaved state.\n\n- measurements: 150 -> 137 (13 removed)\n\nReason: "
                       "autosave would reduce project measurements from 150 to 137 earthworks from 0 to "
                       "0, and items from 1 to 1 compared with last session state. Autosave was blocked "
                       "to avoid overwriting a richer project state.\n\nContinue autosave with this "
                       "reduced project state?"));
    EXPECT_EQ(last_status(), QStringLiteral("Autosave skipped: measurements: 150 -> 137 (13 removed)."));
    EXPECT_EQ(TempHome::read_all(target()), before);
    // The baseline stays at 150 after the refusal. Were it lowered to 137, the next autosave would
    // see no loss and overwrite the fuller file without asking.
    EXPECT_EQ(count_of(state._last_autosave_counts, "measurements"), 150);
    EXPECT_TRUE(error_log().contains("autosave_skipped_project_regression: autosave would reduce project "
                                     "measurements from 150 to 137"));
    EXPECT_TRUE(
        error_log().contains("[autosave] skipped_project_regression new={'items': 1, 'measurements': 137"));

    // A refusal is not remembered: the next autosave asks again, and Yes writes.
    answer = true;
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(read_file(target())["measurements"].size(), 137u);
    EXPECT_TRUE(
        error_log().contains("[autosave] confirmed_project_reduction new={'items': 1, 'measurements': 137"));

    // The same pair of counts, once confirmed, is not asked about again.
    fill(state, 1, 150, 1);
    ASSERT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    // The baseline is 150 again and the loss is the same 13, but this pair of counts was confirmed
    // above, so the run is written and the number of questions stays at two.
    fill(state, 1, 137, 1);
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    EXPECT_EQ(questions.size(), 2u);
    // Another pair is.
    fill(state, 1, 136, 1);
    // The last write left the baseline at 137, and 137 to 136 is too small a loss to ask about.
    // Setting it back to 150 by hand makes the pair 150 to 136, which is over the limit and
    // differs from the confirmed one.
    state._last_autosave_counts["measurements"] = 150;
    answer = false;
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Skipped);
    EXPECT_EQ(questions.size(), 3u);
}

TEST_F(AutosaveTest, QuestionThatCannotBeAskedWritesNothing)
{
    fill(state, 1, 40, 1);
    ASSERT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    const QByteArray before = TempHome::read_all(target());
    fill(state, 1, 10, 1);
    statuses.clear();

    // A box that fails: stop, silently.
    env.confirm = [](const QString&, const QString&) -> bool { throw std::runtime_error("no display"); };
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Skipped);
    EXPECT_TRUE(statuses.empty());
    EXPECT_FALSE(error_log().contains("skipped_project_regression new="));

    // No box at all counts as No.
    env.confirm = nullptr;
    // The baseline is still 40, since the run before wrote nothing, so the same loss comes up
    // again. A missing box takes the path of a No, with its status text.
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Skipped);
    EXPECT_EQ(last_status(), QStringLiteral("Autosave skipped: measurements: 40 -> 10 (30 removed)."));
    EXPECT_EQ(TempHome::read_all(target()), before);
}

TEST_F(AutosaveTest, PdfRemovalIsAllowedOnlyForPdfsTheUserDeleted)
{
    fill(state, 1, 5, 2);
    ASSERT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);

    // The second PDF vanished without being deleted by the user: asked, with its line first.
    drop_pdf(state, pdf_key(1));
    answer = false;
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Skipped);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].contains("state.\n\n- PDFs: 2 -> 1 (1 removed)\n\nReason: autosave would reduce "
                                      "project PDFs from 2 to 1. Save was blocked"));
    EXPECT_EQ(last_status(), QStringLiteral("Autosave skipped: PDFs: 2 -> 1 (1 removed)."));

    // Deleted through the PDF deletion: written without a question, and the record is cleared.
    state._intentional_deleted_pdf_keys = {pdf_key(1)};
    state._intentional_pdf_delete_count = 1;
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(state._intentional_deleted_pdf_keys.empty());
    EXPECT_EQ(state._intentional_pdf_delete_count, 0);
    EXPECT_EQ(state._last_autosave_pdf_order, QStringList{pdf_key(0)});

    // A deleted PDF does not excuse losing many measurements with it.
    fill(state, 1, 40, 2);
    ASSERT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    // The refill drops the second PDF and half of the measurements at once. The record covers the
    // PDF, yet both losses appear in the question because 20 of 40 measurements are over the
    // limit.
    fill(state, 1, 20, 1);
    state._intentional_deleted_pdf_keys = {pdf_key(1)};
    state._intentional_pdf_delete_count = 1;
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Skipped);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_TRUE(questions[1].contains("- PDFs: 2 -> 1 (1 removed)\n- measurements: 40 -> 20 (20 removed)"));
    // Nothing written, so the deletion still counts for the next autosave.
    EXPECT_EQ(state._intentional_pdf_delete_count, 1);
}

TEST_F(AutosaveTest, EmptyStateAfterWorkAsksWithItsOwnReason)
{
    fill(state, 3, 10, 1);
    ASSERT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    const QByteArray before = TempHome::read_all(target());

    // Within both rules, yet nothing but the PDF is left.
    fill(state, 0, 0, 1);
    answer = false;
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Skipped);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].contains("\n\n- items: 3 -> 0 (3 removed)\n- measurements: 10 -> 0 (10 removed)"
                                      "\n\nReason: Current project state is empty while previous state "
                                      "contains work.\n\n"));
    // This refusal has a status text of its own and, below, its own log entries, so it can be told
    // apart from the measurement rule's refusal, which lists the counts.
    EXPECT_EQ(last_status(),
              QStringLiteral("Autosave skipped: empty project state would overwrite saved measurements."));
    EXPECT_EQ(TempHome::read_all(target()), before);
    const QString log = error_log();
    EXPECT_TRUE(log.contains("[autosave] skipped_empty_state new={'items': 0, 'measurements': 0"));
    EXPECT_TRUE(log.contains("autosave_skipped_empty_state: new={'items': 0, 'measurements': 0, "
                             "'earthworks': 0, 'phases': 0, 'pdfs': 1, 'email_log': 0, 'procurement': 0, "
                             "'quantity_sets': 0, 'references': 0, 'budget_versions': 0} old={'items': 3, "
                             "'measurements': 10, 'earthworks': 0, 'phases': 0, 'pdfs': 1, 'email_log': 0, "
                             "'procurement': 0, 'quantity_sets': 0, 'references': 0} last={'items': 3, "
                             "'measurements': 10, 'earthworks': 0, 'phases': 0, 'pdfs': 1, 'email_log': 0, "
                             "'procurement': 0, 'quantity_sets': 0, 'references': 0, 'budget_versions': 0}"));

    answer = true;
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    EXPECT_TRUE(error_log().contains("[autosave] confirmed_empty_state_reduction new="));
    EXPECT_EQ(read_file(target())["items"].size(), 0u);

    // Without PDFs an empty state is no suspect (and within the rules it is not asked about).
    fill(state, 3, 10, 0);
    // The step from one PDF to none would raise a question of its own. Recording it as the user's
    // deletion lets the baseline without PDFs be written silently.
    state._intentional_deleted_pdf_keys = {pdf_key(0)};
    state._intentional_pdf_delete_count = 1;
    ASSERT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    // Three items and ten measurements go to zero as before, but with no PDF in the state the run
    // is written and the number of questions stays at two.
    fill(state, 0, 0, 0);
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    EXPECT_EQ(questions.size(), 2u);
}

TEST_F(AutosaveTest, OneConfirmationCoversBothGuardsForTheSameCounts)
{
    fill(state, 3, 40, 1);
    ASSERT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    fill(state, 0, 0, 1);
    answer = true;
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    // The large-work rule asked; the empty-state guard compares the same pair and does not ask again.
    EXPECT_EQ(questions.size(), 1u);
    // The empty-state guard still logs its confirmation although it asked nothing, so both guards
    // leave a trace in the log.
    EXPECT_TRUE(error_log().contains("[autosave] confirmed_empty_state_reduction"));
}

TEST(AutosaveSummary, LinesForEveryCountThatFell)
{
    const Json old_counts = {{"items", 5},          {"measurements", 3},  {"earthworks", 2},
                             {"phases", 1},         {"pdfs", 4},          {"email_log", 2},
                             {"procurement", 1},    {"quantity_sets", 6}, {"references", 1},
                             {"budget_versions", 2}};
    // A count absent here reads as zero, so earthworks fall from 2 to 0. Items rose from 5 to 6
    // and measurements stayed at 3, so neither gets a line. The PDF line comes first wherever the
    // count stands in the data.
    const Json new_counts = {{"items", 6}, {"measurements", 3}, {"pdfs", 1}, {"budget_versions", 1}};
    EXPECT_EQ(autosave_regression_summary(new_counts, old_counts),
              QStringLiteral("- PDFs: 4 -> 1 (3 removed)\n- earthworks: 2 -> 0 (2 removed)\n"
                             "- phases: 1 -> 0 (1 removed)\n- email log: 2 -> 0 (2 removed)\n"
                             "- procurement packages: 1 -> 0 (1 removed)\n"
                             "- quantity sets: 6 -> 0 (6 removed)\n- references: 1 -> 0 (1 removed)\n"
                             "- budget versions: 2 -> 1 (1 removed)"));
    EXPECT_TRUE(autosave_regression_summary(old_counts, old_counts).isEmpty());

    // The signature does not depend on the order the counts are held in.
    const Json reordered = {{"measurements", 3}, {"pdfs", 1}, {"budget_versions", 1}, {"items", 6}};
    EXPECT_EQ(reduction_signature(new_counts, old_counts), reduction_signature(reordered, old_counts));
    // Swapping the two sides gives another signature, so confirming a fall from one set of counts
    // to another says nothing about the way back.
    EXPECT_FALSE(reduction_signature(new_counts, old_counts) == reduction_signature(old_counts, new_counts));

    EXPECT_EQ(
        autosave_count_line("saved", Json{{"items", 1}, {"pdfs", 0}}, Json{{"items", 2}}, "/a/b.json"),
        QStringLiteral("[autosave] saved new={'items': 1, 'pdfs': 0} old={'items': 2} path=/a/b.json\n"));
}

// ---- Backups --------------------------------------------------------------------------------------

TEST_F(AutosaveTest, BackupsRotateAtMostEveryTenMinutes)
{
    fill(state, 1, 1, 0);
    const auto write_version = [&](int version) {
        // The version goes into the project name because it leaves the counts untouched: no
        // reduction question can arise, and each file on disk still tells which write made it.
        state.project_info["project_name"] = QStringLiteral("v%1").arg(version).toStdString();
        return run_guarded_autosave(state, env);
    };
    // A file that does not exist reads as "missing", so a gap in the backups shows up as a plain
    // mismatch instead of an exception from the reader.
    const auto version_in = [](const QString& path) {
        return QFileInfo::exists(path) ? json_string(read_json_file(path)["project_info"], "project_name")
                                       : QStringLiteral("missing");
    };

    // The first write finds no file and makes no backup; every later one, 600 s apart, does.
    for (int version = 1; version <= 14; ++version) {
        ASSERT_EQ(write_version(version), AutosaveOutcome::Written);
        clock += 600.0;
    }
    const QString path = target();
    EXPECT_EQ(version_in(path), "v14");
    EXPECT_EQ(version_in(path + ".bak"), "v13");
    // The fourteenth write put v13 into .bak and pushed the others on by one, so .bak1 holds v12
    // and .bak12 holds v1.
    for (int n = 1; n <= 12; ++n)
        EXPECT_EQ(version_in(path + ".bak" + QString::number(n)), QStringLiteral("v%1").arg(13 - n)) << n;
    EXPECT_FALSE(QFileInfo::exists(path + ".bak13"));

    // Closer together than 600 s: no new backup.
    const double last_backup = clock - 600.0;
    clock = last_backup + 1.0;
    ASSERT_EQ(write_version(15), AutosaveOutcome::Written);
    clock = last_backup + 599.0;
    // At 1 s and 599 s the file is replaced without a copy of what it held, so v14 and v15 end up
    // in no backup at all.
    ASSERT_EQ(write_version(16), AutosaveOutcome::Written);
    EXPECT_EQ(version_in(path), "v16");
    EXPECT_EQ(version_in(path + ".bak"), "v13");

    // Then the oldest backup drops out.
    clock = last_backup + 600.0;
    // Exactly 600 s is enough. The file still holds v16, which goes to .bak; v13 moves to .bak1,
    // v2 reaches .bak12 and v1 is gone.
    ASSERT_EQ(write_version(17), AutosaveOutcome::Written);
    EXPECT_EQ(version_in(path + ".bak"), "v16");
    EXPECT_EQ(version_in(path + ".bak1"), "v13");
    EXPECT_EQ(version_in(path + ".bak12"), "v2");
    // Thirteen is .bak itself and the numbered ones from 1 to 12.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList({"*.bak*"}, QDir::Files).size(), 13);
}

TEST_F(AutosaveTest, FirstAutosaveBacksUpThePreviousRunsFile)
{
    const QByteArray previous = "{\"project_name\": \"from the last run\"}";
    TempHome::write_text(autosave_project_path(), previous);
    // The state has recorded no work yet, so nothing can have fallen and no question is asked,
    // whatever the old file holds. The environment has made no backup so far either, so one is due
    // at once and saves that file before it is overwritten.
    fill(state, 1, 1, 0);
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(TempHome::read_all(autosave_project_path() + ".bak"), previous);
    EXPECT_EQ(read_file(autosave_project_path())["measurements"].size(), 1u);
}

TEST_F(AutosaveTest, RotationSkipsGapsAndNeedsTheFile)
{
    const QString path = home.home_file("Morvalen_autosaves/x.autosave.morv");
    // Without a current file there is nothing to put into .bak, so the call does nothing and does
    // not fail.
    rotate_autosave_backups(path);
    EXPECT_FALSE(QFileInfo::exists(path + ".bak"));

    TempHome::write_text(path, "now");
    // Backups 1 and 3 to 11 are absent. Each existing backup moves on by one place: .bak to .bak1
    // and .bak2 to .bak3. The twelfth stays, because there is no eleventh to take its place.
    TempHome::write_text(path + ".bak", "newest");
    TempHome::write_text(path + ".bak2", "older");
    TempHome::write_text(path + ".bak12", "oldest");
    rotate_autosave_backups(path);
    EXPECT_EQ(TempHome::read_all(path + ".bak"), QByteArray("now"));
    EXPECT_EQ(TempHome::read_all(path + ".bak1"), QByteArray("newest"));
    EXPECT_FALSE(QFileInfo::exists(path + ".bak2"));
    EXPECT_EQ(TempHome::read_all(path + ".bak3"), QByteArray("older"));
    // Only a backup that moves on replaces the next one; nothing goes beyond the twelfth.
    EXPECT_EQ(TempHome::read_all(path + ".bak12"), QByteArray("oldest"));
    EXPECT_FALSE(QFileInfo::exists(path + ".bak13"));
    // The current file is copied to .bak, not moved, so a whole autosave stays in its place until
    // the new one replaces it.
    EXPECT_EQ(TempHome::read_all(path), QByteArray("now"));
}

TEST_F(AutosaveTest, BackupDueBelongsToTheWindowNotTheProject)
{
    const QString a = home.home_file("a.morv");
    const QString b = home.home_file("b.morv");
    // A missing file is not due and does not start the interval, since the next call at the same
    // clock time says yes.
    EXPECT_FALSE(autosave_backup_due(env, a));
    TempHome::write_text(a, "a");
    TempHome::write_text(b, "b");
    // Answering yes also starts the interval: nothing else is called before the check on the other
    // file 300 s later, and that one is refused. Asking twice for one write would therefore use up
    // the backup.
    EXPECT_TRUE(autosave_backup_due(env, a));
    clock += 300.0;
    // Another project's file within the same ten minutes: not due either.
    EXPECT_FALSE(autosave_backup_due(env, b));
    clock += 300.0;
    EXPECT_TRUE(autosave_backup_due(env, b));
}

// ---- Read-back ------------------------------------------------------------------------------------

TEST_F(AutosaveTest, FirstAndEveryTenthWriteIsReadBack)
{
    fill(state, 1, 5, 0);
    // A writer that loses a measurement on the way to disk: only a read-back can notice.
    env.write_payload = [](const QString& path, const ProjectFileSnapshot& snapshot) {
        // The payload is copied before a measurement is taken out, so the snapshot still counts
        // five and the file on disk holds four. That is the mismatch the read-back reports.
        Json payload = snapshot.payload();
        payload["measurements"].erase(payload["measurements"].begin());
        save_project_file(path, payload);
    };
    std::vector<int> failed;
    ::testing::internal::CaptureStdout();
    // The state does not change between the writes, so no question can interrupt the sequence and
    // the outcome depends on the read-back alone.
    for (int write = 1; write <= 21; ++write) {
        if (run_guarded_autosave(state, env) == AutosaveOutcome::Failed)
            failed.push_back(write);
    }
    const QString out = QString::fromStdString(::testing::internal::GetCapturedStdout());
    // Writes 1, 10 and 20 are read back and fail; the other 18 put the same short file on disk and
    // still count as written.
    EXPECT_EQ(failed, (std::vector<int>{1, 10, 20}));
    EXPECT_EQ(out.count("Autosave error: saved file mismatch: expected="), 3);
    // Failed writes advance the counter as well, otherwise the later checks would not fall on 10
    // and 20.
    EXPECT_EQ(env._autosave_validation_counter, 21);
    EXPECT_EQ(
        error_log().count("autosave_project: saved file mismatch: expected={'items': 1, 'measurements': 5"),
        3);
}

TEST_F(AutosaveTest, FailedReadBackRecordsNothing)
{
    fill(state, 1, 5, 0);
    // The file is not valid JSON, so the read-back fails on parsing and not on comparing counts.
    // It is noticed at once because the first write of an environment is one that is read back.
    env.write_payload = [](const QString& path, const ProjectFileSnapshot&) {
        TempHome::write_text(path, "{\"truncated\": ");
    };
    statuses.clear();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Failed);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Autosave error: "), std::string::npos);
    EXPECT_EQ(state._last_autosave_counts, initial_autosave_counts());
    EXPECT_FALSE(state._has_unsaved_changes);
    // Only the failure is shown, never a success.
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(statuses[0].startsWith("Autosave failed: ")) << statuses[0].toStdString();
    EXPECT_FALSE(error_log().contains("[autosave] saved"));
}

// ---- The staged autosave --------------------------------------------------------------------------

TEST_F(AutosaveTest, WriteOffTheGuiThreadKeepsLaterDeletionsForTheNextWrite)
{
    fill(state, 1, 5, 2);
    ASSERT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    // The first deletion is made and recorded before the job is prepared, so it belongs to this
    // write.
    drop_pdf(state, pdf_key(1));
    state._intentional_deleted_pdf_keys = {pdf_key(1)};
    state._intentional_pdf_delete_count = 1;

    // Preparing raises the in-progress flag, and it stays up until the finish step. A caller that
    // prepares a job must therefore finish it, or later autosaves are turned away with NotRun.
    AutosavePreparation preparation = prepare_guarded_autosave(state, env);
    ASSERT_TRUE(preparation.job.has_value());
    // While the job is out, no second autosave starts.
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::NotRun);

    AutosaveWriteResult result;
    // The thread works with the job and the result and does not use the state, which is why the
    // lines below may change the state while it runs. The result is read only after the join.
    std::thread writer([&] { result = write_autosave_job(*preparation.job); });
    // The user deletes another PDF meanwhile.
    state._intentional_deleted_pdf_keys.insert(pdf_key(0));
    state._intentional_pdf_delete_count += 1;
    writer.join();

    // Finishing takes back just the deletions the job started with. Of the two keys pdf_key(1)
    // goes and pdf_key(0) stays, and the count drops from 2 to 1. Clearing everything would lose
    // the later deletion, and the next autosave would ask about it.
    EXPECT_EQ(finish_guarded_autosave(state, env, *preparation.job, result), AutosaveOutcome::Written);
    EXPECT_EQ(state._intentional_deleted_pdf_keys, std::set<QString>{pdf_key(0)});
    EXPECT_EQ(state._intentional_pdf_delete_count, 1);
    EXPECT_EQ(read_file(target())["pdf_order"].size(), 1u);
    EXPECT_FALSE(env._autosave_in_progress);
}

// A run that crashed after its last autosave: the autosave is newer than the project file and holds
// more. Opening the project says so and keeps that autosave aside from the autosaves and their
// rotation until the user saves; then it joins the backups.
TEST_F(AutosaveTest, ACrashedRunsNewerAutosaveIsKeptUntilTheUserSaves)
{
    const QString project = home.home_file("projects/Site.morv");
    const QString autosave = autosave_path_for_project(project);
    const QString kept = kept_autosave_path(autosave);
    EXPECT_EQ(QFileInfo(kept).fileName(), QFileInfo(autosave).completeBaseName() + ".kept.morv");
    OpenOptions options;
    options.write_price_book = false;
    options.open_pdf_documents = false;
    // Ages are set explicitly so that newer and older do not depend on how fast the test runs or
    // how finely the disk keeps times. A failed ASSERT here leaves only the lambda, not the test.
    const auto set_age = [](const QString& path, int seconds_ago) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds_ago),
                                     QFileDevice::FileModificationTime));
    };

    struct Case
    {
        const char* name;
        // The autosave's measurements (none: no autosave file), and its age against the project's.
        std::optional<int> autosave_measurements;
        bool autosave_newer;
        bool kept;
    };
    // The project file always holds three measurements. An autosave is set aside when it is newer
    // and its content differs; being newer alone, as with the same three measurements, is not
    // enough.
    const std::vector<Case> cases = {
        {"newer with more work", 5, true, true},
        {"older with more work", 5, false, false},
        {"newer with the same bytes", 3, true, false},
        {"no autosave", std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed so that no case finds what the one before it left behind.
        QFile::remove(autosave);
        QFile::remove(kept);
        ProjectState saved;
        fill(saved, 1, 3, 0);
        save_project_file(project, collect_project_snapshot(saved));
        set_age(project, 100);
        QByteArray autosave_bytes;
        if (c.autosave_measurements) {
            ProjectState crashed;
            fill(crashed, 1, *c.autosave_measurements, 0);
            save_project_file(autosave, collect_project_snapshot(crashed));
            // The project was dated 100 s back, so 10 s makes the autosave newer and 200 s makes
            // it older.
            set_age(autosave, c.autosave_newer ? 10 : 200);
            // Read before the project is opened, because opening may move the file away.
            autosave_bytes = TempHome::read_all(autosave);
        }

        ProjectState opened;
        const ProjectOpenResult result = open_project_file(opened, project, options);
        ASSERT_TRUE(result.opened());
        // What opens is the project file with its three measurements; the five of the autosave are
        // set aside, not loaded.
        EXPECT_EQ(opened.measurements.size(), 3u);
        const QString note = "A newer autosave of this project was found and kept until you save: " + kept;
        if (c.kept) {
            EXPECT_EQ(result.status_text, note);
            EXPECT_TRUE(error_log().contains("open_project_newer_autosave: Autosave newer than " + project +
                                             " kept as " + kept));
            EXPECT_EQ(TempHome::read_all(kept), autosave_bytes);
            // The autosave is moved, not copied. Its old place is free, so the window's next
            // autosave cannot overwrite the crashed run's work.
            EXPECT_FALSE(QFileInfo::exists(autosave));
        } else {
            EXPECT_FALSE(result.status_text.contains("newer autosave")) << result.status_text.toStdString();
            EXPECT_FALSE(QFileInfo::exists(kept));
            // An autosave that is not set aside stays where it was, so the file is there exactly
            // when the case created one.
            EXPECT_EQ(QFileInfo::exists(autosave), c.autosave_measurements.has_value());
        }
        // The lock is given back before the next round opens the same project again.
        release_project_lock(opened);
    }

    // The last case again with the crashed autosave: the window's autosaves, with their first
    // rotation, leave the kept file alone.
    {
        ProjectState crashed;
        fill(crashed, 1, 7, 0);
        save_project_file(autosave, collect_project_snapshot(crashed));
        set_age(autosave, 10);
    }
    // Taken before the opening below moves the file, to compare with the kept file and later with
    // the backup.
    const QByteArray crashed_bytes = TempHome::read_all(autosave);
    ASSERT_TRUE(open_project_file(state, project, options).opened());
    ASSERT_TRUE(QFileInfo::exists(kept));
    fill(state, 1, 4, 0);
    // No backup comes from this write, because the autosave's place was emptied when the crashed
    // file was set aside.
    ASSERT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    fill(state, 1, 5, 0);
    // Just past the interval, so the next write rotates and the file with four measurements
    // becomes .bak.
    clock += AUTOSAVE_BACKUP_INTERVAL_SECONDS + 1;
    ASSERT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    EXPECT_EQ(TempHome::read_all(kept), crashed_bytes);
    EXPECT_EQ(read_file(autosave)["measurements"].size(), 5u);

    // The user saves: the kept autosave becomes the newest backup.
    ASSERT_TRUE(save_project_to_path(state, project, ManualSaveHooks{}, project).saved);
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_EQ(TempHome::read_all(autosave + ".bak"), crashed_bytes);
    // The kept file enters the backups as a rotation would have it: it takes .bak, and the file
    // with four measurements moves on to .bak1.
    EXPECT_EQ(read_file(autosave + ".bak1")["measurements"].size(), 4u);
    release_project_lock(state);
}

TEST_F(AutosaveTest, LockedProjectAutosavesToItsOwnFile)
{
    const QString project = home.home_file("projects/Haus Nr. 5 (neu).morv");
    // The project file itself does not exist yet; the lock is taken for its path alone. The
    // autosave must go to the project's own autosave file, leave the common one unmade and not
    // create the project file.
    ASSERT_TRUE(acquire_project_lock(state, project).acquired);
    state.project_save_path = project;
    fill(state, 1, 2, 0);
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    EXPECT_TRUE(QFileInfo::exists(autosave_path_for_project(project)));
    EXPECT_TRUE(QFileInfo(autosave_path_for_project(project)).fileName().startsWith("Haus Nr_ 5 _neu_-"));
    EXPECT_FALSE(QFileInfo::exists(autosave_project_path()));
    EXPECT_FALSE(QFileInfo::exists(project));
    release_project_lock(state);
}

} // namespace
} // namespace kelvoran

namespace kelvoran {
namespace {

TEST_F(AutosaveTest, PriceBookIsWrittenOnlyWhenThisWindowsRulesChanged)
{
    fill(state, 1, 1, 0);
    state.price_config_path = home.home_file("Documents/Morvalen/pricing_config_shared.json");
    state.material_price_rules = {Json{{"match", "mine"}, {"price", 1.0}}};
    // Notes these rules as the ones the book already holds. Without this record the autosave would
    // see rules it has never written and replace the book, as it does in the test of the written
    // autosave.
    env.price_book_sync.record(state.price_config_path, state.material_price_rules, state.labor_price_rules);
    // Another window wrote the same book meanwhile; this window changed nothing of it.
    const QByteArray other_window =
        R"({"materials": [{"match": "typed elsewhere", "price": 2.0}], "labor": []})";
    TempHome::write_text(state.price_config_path, other_window);
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    EXPECT_EQ(TempHome::read_all(state.price_config_path), other_window);

    // An edit of this window's rules is written, and then not again until the next edit.
    state.material_price_rules.push_back(Json{{"match", "new"}, {"price", 3.0}});
    fill(state, 1, 2, 0);
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    EXPECT_EQ(load_price_book(state.price_config_path).materials.size(), 2u);
    // The other window's text is put back after this window's edit was written. That write updated
    // the record of the rules, so the last autosave finds no change and leaves the text alone.
    TempHome::write_text(state.price_config_path, other_window);
    fill(state, 1, 3, 0);
    EXPECT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
    EXPECT_EQ(TempHome::read_all(state.price_config_path), other_window);
}

} // namespace
} // namespace kelvoran

namespace kelvoran {
namespace {

// The autosave's rewrite of the book keeps the name the book's file records, as every other write
// of the book does.
TEST_F(AutosaveTest, ThePriceBookRewriteKeepsTheBooksName)
{
    // The recorded name is trimmed, and an empty active name is written as "Default".
    const struct
    {
        QString active_name;
        std::string recorded;
    } cases[] = {
        {QStringLiteral("Supplier A"), "Supplier A"},
        {QStringLiteral("  Großhandel Süd "), "Großhandel Süd"},
        {QString(), "Default"},
    };
    int edit = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recorded);
        state.price_config_path = home.home_file("Documents/Morvalen/pricing_config_named.json");
        state._active_pricebook_name = c.active_name;
        env.price_book_file_loaded = true;
        // The price differs in each round, 12.5, 13.5 and 14.5, so the rules count as changed and
        // the book is written again. With equal rules the file would keep the name from the round
        // before.
        state.material_price_rules = {Json{{"match", "gypsum"}, {"price", 12.5 + edit}}};
        ++edit;
        // The counter has already gone up, so the rounds hold one, two and three measurements and
        // no reduction question comes up.
        fill(state, 1, edit, 0);
        ASSERT_EQ(run_guarded_autosave(state, env), AutosaveOutcome::Written);
        const Json book = read_file(state.price_config_path);
        ASSERT_TRUE(book.contains("name"));
        EXPECT_EQ(book["name"].get<std::string>(), c.recorded);
        EXPECT_EQ(book["materials"].size(), 1u);
        EXPECT_EQ(book["materials"][0], state.material_price_rules[0]);
    }
}

} // namespace
} // namespace kelvoran
