// The project state as the core sees it, without a window: the PDF aliases are the registry's own
// containers, and a new project's counts and defaults are those the autosave guards and the
// project writer start from.

#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

const QString kKey = QStringLiteral("embedded://a.pdf#0123456789ab");

TEST(ProjectState, PdfAliasesAreTheRegistrysOwnContainers)
{
    ProjectState state;
    state.pdf_scales[kKey] = 42.0;
    state._pdf_state.rotations[kKey] = 90;
    state.pdf_order.append(kKey);
    state._pdf_display_names[kKey] = QStringLiteral("a.pdf");
    state._pdf_state.pdf_bytes[kKey] = QByteArray("%PDF-");

    EXPECT_EQ(state._pdf_state.scales.at(kKey), 42.0);
    EXPECT_EQ(state.pdf_rotations.at(kKey), 90);
    EXPECT_EQ(state._pdf_state.order, QStringList{kKey});
    EXPECT_EQ(state._pdf_state.display_names.at(kKey), QStringLiteral("a.pdf"));
    EXPECT_EQ(&state.pdf_docs, &state._pdf_state.docs);

    // Clearing the registry, as opening a project does, is seen through every alias.
    state._pdf_state = PdfState{};
    EXPECT_TRUE(state.pdf_scales.empty());
    EXPECT_TRUE(state.pdf_order.isEmpty());
    EXPECT_TRUE(state._pdf_display_names.empty());
}

TEST(ProjectState, NewProjectCountsAndDefaults)
{
    const ProjectState state;
    std::vector<std::string> keys;
    for (const auto& [key, count] : state._last_autosave_counts.items()) {
        keys.push_back(key);
        EXPECT_EQ(count, 0) << key;
    }
    const std::vector<std::string> expected{"items",     "measurements", "earthworks",    "phases",    "pdfs",
                                            "email_log", "procurement",  "quantity_sets", "references"};
    EXPECT_EQ(keys, expected);

    EXPECT_EQ(
        dump_json(state.smtp_settings, -1),
        R"({"host":"","port":465,"use_ssl":true,"username":"","password_enc":"","remember_pass":true})");
    EXPECT_EQ(dump_json(state._opening_defaults, -1),
              R"({"name":"Opening","kind":"window","width":1.0,"height":1.0,"main_mode":"pcs",)"
              R"("include_sill":true,"evs_class":"42","door_group":"exterior"})");
    EXPECT_EQ(dump_json(state.project_info, -1), R"({"project_name":""})");
}

} // namespace
} // namespace kelvoran
