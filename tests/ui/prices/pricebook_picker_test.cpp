// The price book picker over rules of every shape: the category entries, the cells, the search over
// code, category, match, name and unit together with the category, and what OK returns.

#include "kelvoran/ui/prices/pricebook_picker.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTableView>

namespace kelvoran::ui {
namespace {

PriceRules rules()
{
    return {
        parse_json(
            R"({"code": "211", "category": "Concrete", "match": "Slab C30", "name": "Slab", "unit": "m3"})"),
        parse_json(R"({"category": "Finishes", "match": "Paint", "unit": "m2", "type": "Wall"})"),
        parse_json(R"({"code": "430", "category": " Concrete ", "match": "Screed", "unit": "m2"})"),
        parse_json(R"({"code": "", "category": "   ", "name": "Old rule", "unit": "tk"})"),
        parse_json(R"({"code": 7, "category": "bitumen", "match": "Membrane", "unit": "m2"})"),
    };
}

QStringList shown_names(PricebookPicker& picker)
{
    QStringList names;
    for (int row = 0; row < picker.shown_count(); ++row)
        names << picker.table->model()->index(row, 1).data().toString();
    return names;
}

TEST(PricebookPicker, CategoriesAndCellsComeFromTheRules)
{
    PricebookPicker picker(nullptr, rules(), QStringLiteral("Add sublayer from pricebook"));
    EXPECT_EQ(picker.windowTitle(), "Add sublayer from pricebook");
    EXPECT_EQ(picker.search->placeholderText(), "Filter by name/code/unit...");
    QStringList entries;
    for (int i = 0; i < picker.cat->count(); ++i)
        entries << picker.cat->itemText(i) + "=" + picker.cat->itemData(i).toString();
    // Upper-case letters sort before lower-case ones; blanks only give "-" with an empty value.
    EXPECT_EQ(entries, (QStringList{"All categories=", "-=", "Concrete=Concrete", "Finishes=Finishes",
                                    "bitumen=bitumen"}));
    EXPECT_EQ(pricebook_picker_cells(rules()[1]),
              (QStringList{"Finishes", "Paint", "m2", "Finishes", "Wall"}));
    EXPECT_EQ(pricebook_picker_cells(rules()[3]), (QStringList{"   ", "Old rule", "tk", "   ", ""}));
    EXPECT_EQ(PricebookPicker(nullptr, {}).windowTitle(), "Pick from pricebook");
}

TEST(PricebookPicker, SearchAndCategoryFilterTogether)
{
    struct Case
    {
        const char* category;
        const char* search;
        QStringList names;
    };
    const Case cases[] = {
        {"", "", {"Slab C30", "Paint", "Screed", "Old rule", "Membrane"}},
        {"Concrete", "", {"Slab C30", "Screed"}},
        {"Concrete", "m2", {"Screed"}},
        {"", "  SCREED ", {"Screed"}},
        // From the end of the category over one blank into the match.
        {"", "concrete slab", {"Slab C30"}},
        // Without a name key the match and unit are two blanks apart.
        {"", "paint m2", {}},
        {"", "7 bitumen", {"Membrane"}},
        {"-", "", {"Slab C30", "Paint", "Screed", "Old rule", "Membrane"}},
    };
    for (const Case& c : cases) {
        PricebookPicker picker(nullptr, rules());
        picker.cat->setCurrentIndex(picker.cat->findText(*c.category ? c.category : "All categories"));
        picker.search->setText(c.search);
        EXPECT_EQ(shown_names(picker), c.names) << c.category << " / " << c.search;
    }
}

TEST(PricebookPicker, OkGivesTheRuleOfTheCurrentRowOfTheFilteredList)
{
    PricebookPicker picker(nullptr, rules());
    picker.accept();
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_FALSE(picker.selected_rule.has_value());

    PricebookPicker filtered(nullptr, rules());
    filtered.select_shown_row(0);
    filtered.search->setText("membrane");
    filtered.select_shown_row(0);
    filtered.accept();
    ASSERT_TRUE(filtered.selected_rule.has_value());
    EXPECT_EQ((*filtered.selected_rule)["match"], "Membrane");
    // The rules given are never changed.
    EXPECT_EQ(rules()[4]["code"], 7);
}

} // namespace
} // namespace kelvoran::ui
