// The manual save: extension rules, the PDF removal question, the bookkeeping of a good save, the
// read-back check, the question before replacing a file under a made-up name, and the lock a
// failed save returns to.

#include "core/file_size_limit.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/autosave.h"
#include "kelvoran/project/manual_save.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_counts.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <stdexcept>
#include <system_error>

using namespace kelvoran;

namespace {

// The paths are plain text that need not exist on disk, so this checks the naming rules alone,
// without a lock or a file.
TEST(ManualSavePaths, ExtensionRules)
{
    struct Case
    {
        const char* given;
        const char* normalized;
    };
    // A recognised extension is kept with its spelling, so "old.KLV" stays as it is. Any other
    // ending after the last dot is replaced: "Bau 2.5" loses ".5" and becomes "Bau 2.morv". A dot
    // in a folder name or at the start of the file name does not begin an extension, which is why
    // "v1.2/plan" and ".hidden" just gain ".morv".
    const Case cases[] = {
        {"/p/plan", "/p/plan.morv"},           {"/p/plan.txt", "/p/plan.morv"},
        {"/p/plan.json", "/p/plan.json"},      {"/p/old.KLV", "/p/old.KLV"},
        {"/p/plan.MORV", "/p/plan.MORV"},      {"/p/Bau 2.5", "/p/Bau 2.morv"},
        {"/p/v1.2/plan", "/p/v1.2/plan.morv"}, {"/p/.hidden", "/p/.hidden.morv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalize_project_save_path(QString::fromUtf8(c.given)), QString::fromUtf8(c.normalized))
            << c.given;

    // Unlike the normalising above, a save moves a project with one of the two other extensions to
    // ".morv", whatever the case of its letters.
    EXPECT_EQ(save_project_target(QStringLiteral("/p/old.json")), QStringLiteral("/p/old.morv"));
    EXPECT_EQ(save_project_target(QStringLiteral("/p/old.Klv")), QStringLiteral("/p/old.morv"));
    EXPECT_EQ(save_project_target(QStringLiteral("/p/new.morv")), QStringLiteral("/p/new.morv"));
    EXPECT_EQ(save_as_start_path(QStringLiteral("/p/old.json")), QStringLiteral("/p/old.morv"));
    // A project without a path gives the dialog nothing to start from, and the result is an empty
    // string rather than an error.
    EXPECT_EQ(save_as_start_path(std::nullopt), QString());
}

// Sheets are numbered from 1, so a smaller payload holds the leading sheets of a larger one: going
// from 5 to 3 removes exactly sheet4 and sheet5. The items carry nothing but a name, because the
// question depends on how many there are.
Json payload_with_pdfs(int pdfs, int items, const Json& embedded = Json::object())
{
    Json payload = Json::object();
    Json order = Json::array();
    for (int i = 0; i < pdfs; ++i)
        order.push_back("/plans/sheet" + std::to_string(i + 1) + ".pdf");
    payload["pdf_order"] = order;
    payload["items"] = Json::array();
    for (int i = 0; i < items; ++i)
        payload["items"].push_back(Json::object({{"name", "Item"}}));
    payload["pdf_embedded"] = embedded;
    return payload;
}

TEST(ManualSavePdfRemoval, AsksOnlyWhenPdfsGoAndWorkIsAtStake)
{
    // The first argument is the project on disk, the second the one about to replace it. No
    // question comes up when there are no PDFs, when the same ones stay, or when PDFs go but
    // neither side has items.
    EXPECT_FALSE(pdf_removal_question(payload_with_pdfs(0, 3), payload_with_pdfs(0, 3)));
    EXPECT_FALSE(pdf_removal_question(payload_with_pdfs(3, 3), payload_with_pdfs(3, 3)));
    EXPECT_FALSE(pdf_removal_question(payload_with_pdfs(5, 0), payload_with_pdfs(3, 0)));

    // The two entries take different routes to a display name: sheet4 has a name with blanks
    // around it that must be trimmed, and sheet5 has an empty name, so its "filename" is used.
    const Json embedded = Json::object({{"/plans/sheet4.pdf", {{"name", "  Fourth floor.pdf "}}},
                                        {"/plans/sheet5.pdf", {{"name", ""}, {"filename", "Roof.pdf"}}}});
    // Items on one side are enough to ask: the saved project has none here, the new one has 2.
    const std::optional<QString> question =
        pdf_removal_question(payload_with_pdfs(5, 0, embedded), payload_with_pdfs(3, 2));
    ASSERT_TRUE(question);
    EXPECT_EQ(*question,
              QStringLiteral("The saved project currently has 5 PDFs, but the project you are saving "
                             "has 3 PDFs.\n\nSave anyway only if you intentionally deleted these "
                             "PDFs from the project.\n\nRemoved PDFs:\n- Fourth floor.pdf\n- Roof.pdf"));

    // At most eight names; the rest are counted. A key without an embedded name shows its file name.
    const std::optional<QString> many =
        pdf_removal_question(payload_with_pdfs(11, 1), payload_with_pdfs(1, 1));
    // The checks below dereference the optional, so the test has to stop here if no question came
    // back.
    ASSERT_TRUE(many);
    EXPECT_TRUE(many->contains(QStringLiteral("- sheet2.pdf\n")));
    // Going from 11 sheets to 1 removes ten, sheet2 to sheet11. Eight are listed, up to sheet9,
    // which leaves 2 for the closing count.
    EXPECT_TRUE(many->contains(QStringLiteral("- sheet9.pdf\n...and 2 more")));
    EXPECT_FALSE(many->contains(QStringLiteral("sheet10")));
}

// Fixture with a small unsaved project and hooks that record what the user would have seen. Each
// test saves through the same hooks and then inspects the state, the files in the temporary folder
// and the recorded questions and refusals.
class ManualSave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Item item;
        item.name = QStringLiteral("Wall 200");
        item.typ = QStringLiteral("Wall");
        state.items.push_back(item);
        Measurement m;
        m.id = 1;
        // Index 0 points at the single item added above, so the measurement belongs to an existing
        // item.
        m.item_idx = 0;
        m.typ = QStringLiteral("Wall");
        m.points = {{0, 0}, {100, 0}};
        state.measurements.push_back(m);
        // Id 1 is taken by the measurement above, so the next free one is 2.
        state._next_measurement_id = 2;
        state._has_unsaved_changes = true;
        // The lambda reads the answer when it is called, so a test can change its mind between two
        // saves without setting the hook again. Title and text are joined with ": ", which is the
        // form the tests compare.
        hooks.confirm = [this](const QString& title, const QString& text) {
            questions.push_back(title + QStringLiteral(": ") + text);
            return answer;
        };
        hooks.show_lock_refusal = [this](const LockAttempt& refusal) { refusals.push_back(refusal.title); };
        hooks.error_log_path = path(QStringLiteral("errors.txt"));
    }
    // A good save leaves the lock held. Releasing it here happens before the members are
    // destroyed, while the temporary folder still exists.
    void TearDown() override { release_project_lock(state); }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // Declared ahead of the other members, so it is in place before the state is built and goes
    // away after it.
    kelvoran::testing::TempHome home;
    QTemporaryDir dir;
    ProjectState state;
    ManualSaveHooks hooks;
    QStringList questions;
    QStringList refusals;
    bool answer = true;
};

TEST_F(ManualSave, GoodSaveWritesTheNormalisedPathAndFollowsIt)
{
    // Both deletion records are filled beforehand, so that the checks for an empty set and a zero
    // count show that the save cleared them.
    state._intentional_deleted_pdf_keys = {QStringLiteral("gone.pdf")};
    state._intentional_pdf_delete_count = 1;
    bool hook_ran_with_lock = false;
    // The hook notes whether a lock path is set at the moment it runs, which pins the order: first
    // the lock, then the payload.
    hooks.before_payload = [this, &hook_ran_with_lock] {
        hook_ran_with_lock = state._project_lock_path.has_value();
    };

    const ManualSaveResult result = save_project_to_path(state, path(QStringLiteral("Maja")), hooks);

    ASSERT_TRUE(result.saved) << result.failure_text.toStdString();
    const QString written = path(QStringLiteral("Maja.morv"));
    EXPECT_EQ(result.path, written);
    EXPECT_TRUE(QFileInfo::exists(written));
    EXPECT_TRUE(hook_ran_with_lock);
    EXPECT_EQ(result.status_text, QStringLiteral("Project saved. Items: 1, measurements: 1, phases: 0."));
    EXPECT_EQ(state.project_save_path, written);
    // The project name comes from the file name without its extension, so "Maja.morv" gives
    // "Maja".
    EXPECT_EQ(state.project_info["project_name"], "Maja");
    EXPECT_FALSE(state._has_unsaved_changes);
    EXPECT_EQ(count_of(state._last_autosave_counts, "measurements"), 1);
    EXPECT_EQ(state._last_autosave_counts.size(), 10u);
    EXPECT_TRUE(state._intentional_deleted_pdf_keys.empty());
    EXPECT_EQ(state._intentional_pdf_delete_count, 0);
    // The lock target is kept in canonical form, so the plain path has to go through the same
    // function before the two can be compared.
    EXPECT_EQ(state._project_lock_target, canonical_project_path(written));
    EXPECT_EQ(state._autosave_project_path, autosave_path_for_project(written));
    EXPECT_TRUE(questions.isEmpty());

    // Reading the file back checks what reached the disk, independently of the counts in the
    // status text.
    const Json saved = read_json_file(written);
    EXPECT_EQ(saved["items"].size(), 1u);
    EXPECT_EQ(saved["measurements"].size(), 1u);
}

TEST_F(ManualSave, ReadBackMismatchFailsAndKeepsTheSaveStateAndTheOldLock)
{
    // The project lives in A; saving it as B writes a file that does not read back as written.
    const QString a = path(QStringLiteral("A.morv"));
    ASSERT_TRUE(save_project_to_path(state, a, hooks).saved);
    // The good save just cleared the flag. It is set again so that a failed save which wrongly
    // clears it is noticed.
    state._has_unsaved_changes = true;
    const Json counts_before = state._last_autosave_counts;
    const QString b = path(QStringLiteral("B.morv"));
    // The replacement writer succeeds without an exception but stores no items, so the failure can
    // come only from comparing the file with what should have been written.
    hooks.write = [](const QString& target, const ProjectFileSnapshot&) {
        write_json_file(target, Json::object({{"items", Json::array()}}));
    };

    const ManualSaveResult result = save_project_to_path(state, b, hooks);

    EXPECT_FALSE(result.saved);
    EXPECT_TRUE(result.failure_text.startsWith(QStringLiteral("saved file mismatch")))
        << result.failure_text.toStdString();
    EXPECT_EQ(state.project_save_path, a);
    EXPECT_TRUE(state._has_unsaved_changes);
    EXPECT_EQ(state._last_autosave_counts, counts_before);
    // Back on A's lock and autosave file; B's lock is gone.
    EXPECT_EQ(state._project_lock_target, canonical_project_path(a));
    EXPECT_EQ(state._autosave_project_path, autosave_path_for_project(a));
    // By now the save had moved to B's lock, so A's lock file must exist again and not merely be
    // named in the state.
    EXPECT_TRUE(QFileInfo::exists(project_lock_file_path(a)));
    EXPECT_FALSE(QFileInfo::exists(project_lock_file_path(b)));
    QFile log(hooks.error_log_path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("action_save_project_failed"));
}

TEST_F(ManualSave, FailedFirstSaveOfAnUnsavedProjectHoldsNoLock)
{
    // Taken before the save, because a failed first save must put back this very value, whether or
    // not it is set.
    const std::optional<QString> unsaved_autosave = state._autosave_project_path;
    // The text of the exception is expected unchanged as the failure text.
    hooks.write = [](const QString&, const ProjectFileSnapshot&) { throw std::runtime_error("disk full"); };

    const ManualSaveResult result = save_project_to_path(state, path(QStringLiteral("New.morv")), hooks);

    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.failure_text, QStringLiteral("disk full"));
    EXPECT_FALSE(state._project_lock_path.has_value());
    EXPECT_EQ(state._autosave_project_path, unsaved_autosave);
    EXPECT_FALSE(QFileInfo::exists(project_lock_file_path(path(QStringLiteral("New.morv")))));
    EXPECT_FALSE(state.project_save_path.has_value());
}

TEST_F(ManualSave, MadeUpNameReplacesAnExistingFileOnlyWhenTheUserAgrees)
{
    // The user types "Bau 2.5", which becomes "Bau 2.morv": a file they never named, and so may
    // not mean to replace.
    const QString existing = path(QStringLiteral("Bau 2.morv"));
    write_json_file(existing, Json::object({{"note", "another project"}}));

    answer = false;
    ManualSaveResult result = save_project_to_path(state, path(QStringLiteral("Bau 2.5")), hooks);
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.status_text, QStringLiteral("Save cancelled: the existing file was not replaced."));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Replace file: \"Bau 2.morv\" already exists.")));
    EXPECT_EQ(read_json_file(existing)["note"], "another project");
    // Declining must also give up the lock, since the project has no earlier path to return to.
    EXPECT_FALSE(state._project_lock_path.has_value());

    answer = true;
    result = save_project_to_path(state, path(QStringLiteral("Bau 2.5")), hooks);
    EXPECT_TRUE(result.saved);
    EXPECT_EQ(read_json_file(existing)["items"].size(), 1u);

    // The name the dialog confirmed, and the project's own file, are replaced without asking.
    questions.clear();
    // The save before made this file the project's own.
    EXPECT_TRUE(save_project_to_path(state, path(QStringLiteral("Bau 2.5")), hooks).saved);
    const QString other = path(QStringLiteral("Other.morv"));
    write_json_file(other, Json::object());
    // The last argument is the path the user already confirmed. It equals "Other" after
    // normalising, so the question is skipped.
    EXPECT_TRUE(save_project_to_path(state, path(QStringLiteral("Other")), hooks, other).saved);
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(ManualSave, FewerPdfsThanTheFileOnDiskNeedConsent)
{
    const QString target = path(QStringLiteral("Sheets.morv"));
    // The file on disk has 3 PDFs and 2 items while the project in memory has no PDFs, so saving
    // would drop all three.
    write_json_file(target, payload_with_pdfs(3, 2));

    answer = false;
    ManualSaveResult result = save_project_to_path(state, target, hooks);
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.status_text, QStringLiteral("Save cancelled: PDF removal was not confirmed."));
    // Exactly one question: the target was given with its full name, so the question about
    // replacing a file does not come up as well.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(
        QStringLiteral("Confirm PDF removal: The saved project currently has 3 PDFs")));
    EXPECT_EQ(read_json_file(target)["pdf_order"].size(), 3u);
    EXPECT_FALSE(state._project_lock_path.has_value());

    answer = true;
    EXPECT_TRUE(save_project_to_path(state, target, hooks).saved);
    EXPECT_EQ(read_json_file(target)["pdf_order"].size(), 0u);

    // A file that is no project is replaced without a question.
    questions.clear();
    QFile junk(target);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write("not json");
    // Closing flushes the text to disk before the save looks at the file.
    junk.close();
    EXPECT_TRUE(save_project_to_path(state, target, hooks).saved);
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(ManualSave, LockHeldByAnotherWindowBlocksTheSave)
{
    const QString target = path(QStringLiteral("Shared.morv"));
    // A second state in the same process plays the other window.
    ProjectState other;
    ASSERT_TRUE(acquire_project_lock(other, target).acquired);

    const ManualSaveResult result = save_project_to_path(state, target, hooks);

    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.status_text, QStringLiteral("Save blocked: project is already open in another window."));
    EXPECT_EQ(refusals, QStringList{QStringLiteral("Project already open")});
    EXPECT_FALSE(QFileInfo::exists(target));
    // The fixture releases only its own state, so this lock has to be given back here.
    release_project_lock(other);
}

// The name typed in the project information is replaced by the file's name on every save, and the
// file written carries it: the first save after opening too. A save that fails keeps the old name.
TEST_F(ManualSave, EverySaveWritesTheNameOfItsFile)
{
    const QString file = path(QStringLiteral("P.morv"));
    state.project_info = Json::object({{"project_name", "Harbour House"}, {"client_name", "Quay Ltd"}});
    // Written directly instead of through the manual save, which would have replaced the name with
    // "P" already.
    save_project_file(file, collect_project_snapshot(state));
    ProjectState opened;
    OpenOptions options;
    options.error_log_path = hooks.error_log_path;
    options.write_price_book = false;
    ASSERT_TRUE(open_project_file(opened, file, options).opened());
    ASSERT_EQ(opened.project_info["project_name"], "Harbour House");

    hooks.write = [](const QString&, const ProjectFileSnapshot&) { throw std::runtime_error("disk full"); };
    EXPECT_FALSE(save_project_to_path(opened, *opened.project_save_path, hooks).saved);
    EXPECT_EQ(opened.project_info["project_name"], "Harbour House");
    EXPECT_EQ(read_json_file(file)["project_name"], "Harbour House");

    // An empty function brings back the normal writer.
    hooks.write = {};
    ASSERT_TRUE(save_project_to_path(opened, *opened.project_save_path, hooks).saved);
    const Json saved = read_json_file(file);
    // The name is stored twice, at the top level and inside the project information, and both
    // copies have to change while the client's name stays.
    EXPECT_EQ(saved["project_name"], "P");
    EXPECT_EQ(saved["project_info"]["project_name"], "P");
    EXPECT_EQ(saved["project_info"]["client_name"], "Quay Ltd");
    EXPECT_EQ(opened.project_info["project_name"], "P");
    release_project_lock(opened);
}

// A lock that cannot be written is no other window: the status line gives the real cause, also
// when the write stops part way (here at a file size limit, as on a full disk).
TEST_F(ManualSave, ALockThatCannotBeWrittenSaysWhy)
{
    // 252 letters and the five characters of ".morv" make 257, more than the 255 that common file
    // systems allow for one name.
    const QString too_long = path(QString(252, QLatin1Char('n')) + QStringLiteral(".morv"));
    ManualSaveResult result = save_project_to_path(state, too_long, hooks);
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(refusals, QStringList{QStringLiteral("Project lock failed")});
    EXPECT_TRUE(result.status_text.startsWith(QStringLiteral("Save blocked: Could not lock project file: ")))
        << result.status_text.toStdString();
    EXPECT_FALSE(result.status_text.contains(QStringLiteral("another window")));

#ifndef _WIN32
    const QString target = path(QStringLiteral("Full.morv"));
    {
        // The block ends the limit right after the save, before the results are checked.
        kelvoran::testing::FileSizeLimit limit(16);
        result = save_project_to_path(state, target, hooks);
    }
    const QString cause = QString::fromStdString(std::generic_category().message(EFBIG));
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.status_text, QStringLiteral("Save blocked: Could not lock project file: ") + cause);
    // A lock file cut off part way must not stay behind, or it could look like a held lock.
    EXPECT_FALSE(QFileInfo::exists(project_lock_file_path(target)));
    EXPECT_FALSE(QFileInfo::exists(target));

    // The same for the project file itself, whose write stops part way past the lock.
    {
        // 1024 bytes leave room for the lock but not for the project, so the failure moves on to
        // the second write.
        kelvoran::testing::FileSizeLimit limit(1024);
        result = save_project_to_path(state, target, hooks);
    }
    EXPECT_FALSE(result.saved);
    EXPECT_TRUE(result.failure_text.endsWith(QStringLiteral(": ") + cause))
        << result.failure_text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
    // The pattern also finds leftovers whose names begin with that of the project file, hidden
    // ones included.
    EXPECT_TRUE(
        QDir(dir.path()).entryList({QStringLiteral("Full.morv*")}, QDir::Files | QDir::Hidden).isEmpty());
#endif
}

} // namespace
