// The sections of the project state: every key of the project file is written by exactly one
// section, and taking a restored project over moves exactly the sections a restore fills.

#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_sections.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace kelvoran;

// Checks the project section table from three sides: writing, taking over and counting. The first
// test runs each section's writer on its own and compares the keys with the payload key table,
// then checks the order of the assembled payload. The second fills two states with differing
// values, hands one to the other and looks at both afterwards. The third gives the lists known
// sizes and compares the counts by name. Each test builds its own states, so they can run in any
// order.
TEST(ProjectSections, EveryFileKeyIsWrittenByExactlyOneSection)
{
    const ProjectState state;
    PayloadContext context;
    context.phase_state = Json::object({{"phases", Json::array()},
                                        {"hidden_phases", Json::array()},
                                        {"apartment_packages", Json::object()}});
    std::map<std::string, std::string> writer_of;
    for (const ProjectSection& section : project_sections()) {
        if (section.write == nullptr)
            continue;
        // A fresh object per section keeps the keys apart; in a shared one, a second write of the
        // same key could go unnoticed.
        Json parts = Json::object();
        section.write(state, context, parts);
        EXPECT_FALSE(parts.empty()) << section.name << " writes nothing";
        for (auto it = parts.begin(); it != parts.end(); ++it) {
            // On a duplicate, emplace leaves the first entry in place, so found->second still
            // names the earlier section for the message.
            const auto [found, inserted] = writer_of.emplace(it.key(), section.name);
            EXPECT_TRUE(inserted) << it.key() << " is written by " << found->second << " and "
                                  << section.name;
        }
    }
    std::set<std::string> table;
    for (const std::string_view key : project_payload_keys())
        table.emplace(key);
    std::set<std::string> written;
    for (const auto& [key, section] : writer_of)
        written.insert(key);
    // Set equality fails both ways: for a written key the table lacks and for a table key that no
    // section writes.
    EXPECT_EQ(written, table);

    // Assembled, they are the file's keys in the table's order.
    const Json payload = write_sections(state, context);
    // This has to stop the test on a mismatch, because the loop below uses the payload position as
    // an index into the key table.
    ASSERT_EQ(payload.size(), PROJECT_PAYLOAD_KEY_COUNT);
    std::size_t at = 0;
    for (auto it = payload.begin(); it != payload.end(); ++it, ++at)
        EXPECT_EQ(it.key(), project_payload_keys()[at]);
}

TEST(ProjectSections, TakingARestoredProjectOverMovesOnlyWhatARestoreFills)
{
    ProjectState open;
    ProjectState restored;
    // What a restore fills: one member of every such section.
    restored._pdf_state.order = {QStringLiteral("embedded://a.pdf#1")};
    restored.classification = QStringLiteral("EVS");
    restored.review_notes = {Json::object({{"text", "note"}})};
    restored.items.resize(2);
    restored._render_dpi = 300;
    restored.phases.resize(1);
    restored._active_pricebook_name = QStringLiteral("Restored");
    restored._planyard_root_name = QStringLiteral("Root");
    restored._autosave_enabled = false;
    // What the open project keeps.
    open.contact_groups.resize(1);
    open._opening_defaults["name"] = "Door";
    open._undo_stack.resize(3);
    open.project_save_path = QStringLiteral("/tmp/open.morv");
    // Five groups against one in the open project, so a section moved by mistake would show as 5.
    restored.contact_groups.resize(5);
    restored.project_save_path = QStringLiteral("/tmp/restored.morv");

    // The target comes first and the source second; both are checked afterwards, as the call
    // changes both.
    take_restored_sections(open, restored);

    EXPECT_EQ(open._pdf_state.order, QStringList{QStringLiteral("embedded://a.pdf#1")});
    EXPECT_EQ(open.classification, QStringLiteral("EVS"));
    EXPECT_EQ(open.review_notes.size(), 1u);
    EXPECT_EQ(open.items.size(), 2u);
    EXPECT_EQ(open._render_dpi, 300);
    EXPECT_EQ(open.phases.size(), 1u);
    EXPECT_EQ(open._active_pricebook_name, QStringLiteral("Restored"));
    EXPECT_EQ(open._planyard_root_name, QStringLiteral("Root"));
    EXPECT_FALSE(open._autosave_enabled);

    EXPECT_EQ(open.contact_groups.size(), 1u);
    EXPECT_EQ(open._opening_defaults["name"], "Door");
    EXPECT_EQ(open._undo_stack.size(), 3u);
    EXPECT_EQ(open.project_save_path, QStringLiteral("/tmp/open.morv"));
    // The other way round: the state given up holds what the open project had.
    EXPECT_TRUE(restored.items.empty());
    EXPECT_EQ(restored.project_save_path, QStringLiteral("/tmp/restored.morv"));
}

TEST(ProjectSections, CountsComeFromTheSectionsThatHoldTheLists)
{
    ProjectState state;
    state.items.resize(3);
    state.measurements.resize(12);
    state.earthworks.resize(1);
    state.phases.resize(2);
    // Only the order list is filled, with no scale or bytes set, so the 2 expected under "pdfs"
    // comes from its length.
    state._pdf_state.order = {QStringLiteral("a"), QStringLiteral("b")};
    state.project_email_log.resize(4);
    state.procurement_packages.resize(5);
    state.quantity_sets.resize(6);
    state.reference_objects.resize(7);
    state.budget_versions.resize(8);
    const SectionCounts counts = count_sections(state);
    const SectionCounts expected = {{"items", 3},          {"measurements", 12}, {"earthworks", 1},
                                    {"phases", 2},         {"pdfs", 2},          {"email_log", 4},
                                    {"procurement", 5},    {"quantity_sets", 6}, {"references", 7},
                                    {"budget_versions", 8}};
    EXPECT_EQ(counts, expected);
}
