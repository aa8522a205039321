// The project state as the core sees it, without a window: the PDF registry's entries, and a new project's
// counts and defaults are those the autosave guards and the project writer start from.

#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

const QString kKey = QStringLiteral("embedded://a.pdf#0123456789ab");

// One entry per PDF key; each part is present or absent on its own, and an entry with no part
// left is gone, so the registry never lists a key that holds nothing.
TEST(ProjectState, PdfRegistryKeepsEachPartOfAnEntryOnItsOwn)
{
    ProjectState state;
    PdfState& registry = state._pdf_state;
    EXPECT_EQ(registry.find(kKey), nullptr);
    EXPECT_FALSE(registry.stored_scale(kKey));
    EXPECT_EQ(registry.rotation_of(kKey), 0);

    // A scale of 0.0 is stored (the project file lists it), unlike no scale at all.
    registry.set_scale(kKey, 0.0);
    ASSERT_NE(registry.find(kKey), nullptr);
    EXPECT_EQ(registry.stored_scale(kKey), std::optional<double>(0.0));
    EXPECT_EQ(registry.scales(), (std::map<QString, double>{{kKey, 0.0}}));
    registry.set_scale(kKey, 42.0);
    registry.set_rotation(kKey, 90);
    registry.set_display_name(kKey, QStringLiteral("a.pdf"));
    registry.set_bytes(kKey, QByteArray("%PDF-"));
    EXPECT_EQ(registry.stored_scale(kKey), std::optional<double>(42.0));
    EXPECT_EQ(registry.rotations(), (std::map<QString, int>{{kKey, 90}}));
    EXPECT_EQ(registry.display_name(kKey), QStringLiteral("a.pdf"));
    ASSERT_TRUE(registry.has_bytes(kKey));
    EXPECT_EQ(*registry.bytes_of(kKey), QByteArray("%PDF-"));
    EXPECT_FALSE(registry.has_document(kKey));

    // Replacing every scale leaves the other parts; the entry goes with its last part.
    registry.set_scales({});
    EXPECT_FALSE(registry.stored_scale(kKey));
    EXPECT_EQ(registry.rotation_of(kKey), 90);
    registry.set_rotations({});
    registry.erase_bytes(kKey);
    ASSERT_NE(registry.find(kKey), nullptr) << "the display name is left";
    registry.erase(kKey);
    EXPECT_TRUE(registry.entries().empty());
    EXPECT_TRUE(registry.display_names().empty());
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
