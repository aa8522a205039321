/*
 * Checks how construction templates become the options of a picker and how that list is narrowed.
 * template_picker_options builds a model of options and tools from raw JSON rows;
 * shown_template_options then takes that model with a tool and a search text and returns positions
 * in its options. The tests build rows with tpl and turn positions back into text with labels, so
 * order and wording are checked together.
 */
#include "kelvoran/templates/template_picker.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

// An empty code is stored as an empty standard_code, not left out. The value of rows sets how many
// subcomponents there are, which the label shows as "(3 sub)" for three and leaves out for none.
Json tpl(const char* name, const char* type, const char* code = "", int rows = 0)
{
    Json t{{"name", name}, {"type", type}, {"standard_code", code}, {"subcomponents", Json::array()}};
    for (int i = 0; i < rows; ++i)
        t["subcomponents"].push_back(Json{{"name", "r"}});
    return t;
}

// The numbers in shown are positions in model.options, not in the template list the model was
// built from.
std::vector<QString> labels(const TemplatePickerModel& model, const std::vector<std::size_t>& shown)
{
    std::vector<QString> out;
    for (std::size_t i : shown)
        out.push_back(model.options[i].label);
    return out;
}

TEST(TemplatePicker, OptionsByToolOrderThenLabel)
{
    // Seven entries give six options: the plain JSON string is skipped without an error.
    const std::vector<Json> templates = {tpl("zeta wall", "Wall"),    tpl("Alpha wall", "Wall", "", 3),
                                         tpl("Screed", "Area", "B1"), tpl("Plaster", "Wall", "A1"),
                                         Json("not a template"),      tpl("Odd", "Sculpture"),
                                         tpl("Line", "Linear")};
    const TemplatePickerModel model = template_picker_options(templates, false, {});
    std::vector<std::size_t> all(model.options.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    // A code prefix decides before the name within a tool; tools outside the order come last.
    EXPECT_EQ(labels(model, all),
              (std::vector<QString>{QStringLiteral("Line [Linear]"), QStringLiteral("B1 - Screed [Area]"),
                                    QStringLiteral("A1 - Plaster [Wall]"),
                                    QStringLiteral("Alpha wall [Wall] (3 sub)"),
                                    QStringLiteral("zeta wall [Wall]"), QStringLiteral("Odd [Sculpture]")}));
    // An option's index leads back to the input list: Alpha wall is fourth in the model but was
    // templates[1].
    EXPECT_EQ(model.options[3].index, 1u);
    ASSERT_EQ(model.tools.size(), 4u);
    EXPECT_EQ(model.tools[2].key, QStringLiteral("wall"));
    // The three are zeta wall, Alpha wall and Plaster.
    EXPECT_EQ(model.tools[2].count, 3);
    // Search ignores case and reads the raw tool and the row count too.
    EXPECT_EQ(labels(model, shown_template_options(model, {}, QStringLiteral("ALPHA"))).size(), 1u);
    // The label reads "(3 sub)", with no space before the 3, so an exact search of the label alone
    // would miss it.
    EXPECT_EQ(labels(model, shown_template_options(model, {}, QStringLiteral(" 3"))).size(), 1u);
    EXPECT_EQ(shown_template_options(model, QStringLiteral("wall"), QStringLiteral("wall")).size(), 3u);
    EXPECT_EQ(shown_template_options(model, QStringLiteral("wall"), QStringLiteral("PLASTER")).size(), 1u);
    // Tool and text must both match. Screed exists, but under Area, and an empty result stays
    // empty here.
    EXPECT_EQ(shown_template_options(model, QStringLiteral("wall"), QStringLiteral("screed")).size(), 0u);
    EXPECT_EQ(shown_template_options(model, QStringLiteral("area"), {}).size(), 1u);
}

TEST(TemplatePicker, FiltersAndTheirFallbacks)
{
    const std::vector<Json> walls = {tpl("A", "Wall"), tpl("B", "Wall")};
    // A filter that matches nothing shows everything.
    EXPECT_EQ(template_picker_options(walls, false, QStringLiteral("Opening")).options.size(), 2u);
    EXPECT_EQ(template_picker_options(walls, false, QStringLiteral(" WALL ")).options.size(), 2u);
    // Earthwork tools only: wall templates give nothing at all.
    EXPECT_TRUE(template_picker_options(walls, true, {}).options.empty());
    const std::vector<Json> mixed = {tpl("A", "Wall"), tpl("Road", "Area"), tpl("Pipe", "Linear")};
    EXPECT_EQ(template_picker_options(mixed, true, {}).options.size(), 2u);
    // One of three shows that the filter took effect; the fallback would have given all three.
    EXPECT_EQ(template_picker_options(mixed, false, QStringLiteral("wall")).options.size(), 1u);
}

} // namespace
} // namespace kelvoran
