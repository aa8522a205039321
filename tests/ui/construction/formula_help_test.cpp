// "Formula builder help": the tool it starts on, the diagram, help text and examples of each tool
// picked, and the entry on the real window offscreen opening on "Earthworks" for an earthwork.

#include "kelvoran/templates/construction_vocabulary.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/construction/formula_help.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <memory>

namespace kelvoran::ui {
namespace {

// How many pixels of the diagram, as painted now, have exactly this colour.
int pixels_of(FormulaHelpDiagram& diagram, QRgb colour)
{
    // grab() renders the widget through its paint code without it being shown, so each call counts
    // a fresh painting, not a stored one. Format_RGB32 keeps one 32-bit value per pixel, which is
    // what lets a scan line be read as an array of QRgb below.
    const QImage image = diagram.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // The mask drops the top byte: the image holds 0xff there while the colour constants hold
        // 0, so a pixel 0xff2f9d73 still matches 0x2f9d73. The match is exact, so pixels blended
        // with a neighbour at a smoothed edge are not counted.
        for (int x = 0; x < image.width(); ++x)
            count += (row[x] & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    }
    return count;
}

constexpr QRgb kAreaSlab = 0x2f9d73;
constexpr QRgb kRoofSlab = 0x497fda;
constexpr QRgb kRed = 0xff6b6b;
constexpr QRgb kGreen = 0x45d483;

TEST(FormulaHelp, StartsOnEarthworksTheBuilderToolOrArea)
{
    struct Case
    {
        const char* mode;
        const char* builder_tool;
        const char* start;
    };
    // An earthwork mode wins over the builder tool and is matched whatever its case, but only as
    // that word: "earthworks" with "Linear" stays on "Linear". Otherwise the tool name is trimmed,
    // so " Roof " gives "Roof", and a tool without help of its own, or an empty one, falls back to
    // "Area".
    const Case cases[] = {{"earthwork", "Wall", "Earthworks"},
                          {"EarthWork", "", "Earthworks"},
                          {"construction", " Roof ", "Roof"},
                          {"item", "Wall", "Wall"},
                          {"item", "Room", "Area"},
                          {"construction", "Finish Layer", "Area"},
                          {"item", "Opening", "Area"},
                          {"item", "Budget Quantity", "Area"},
                          {"construction", "", "Area"},
                          {"earthworks", "Linear", "Linear"}};
    for (const Case& c : cases)
        EXPECT_EQ(formula_help_start_tool(c.mode, c.builder_tool), c.start)
            << c.mode << " / " << c.builder_tool;
}

TEST(FormulaHelp, ExamplesTextHasItsHeadingThenOneLinePerExample)
{
    for (const QString& tool :
         {QStringLiteral("Area"), QStringLiteral("Wall"), QStringLiteral("Earthworks")}) {
        // The expected size is three fixed lines plus one per example, so a trailing newline would
        // fail the test, as split() would then return one more, empty entry.
        const QStringList lines = _formula_help_examples_text(tool).split(QLatin1Char('\n'));
        const std::vector<FormulaExample>& examples = formula_help_examples(tool);
        // Fatal on purpose: the checks below index into lines, which must not be too short.
        ASSERT_EQ(lines.size(), static_cast<qsizetype>(3 + examples.size())) << tool.toStdString();
        EXPECT_EQ(lines[0], "Calculation examples:");
        EXPECT_EQ(lines[1],
                  "The main item measurement is the basis. Each sublayer can use its own Width, Height, "
                  "Thickness, Step, Layers and Percent values.");
        EXPECT_EQ(lines[2], "");
        for (std::size_t i = 0; i < examples.size(); ++i) {
            EXPECT_EQ(lines[static_cast<qsizetype>(3 + i)], QStringLiteral("- ") + examples[i].title + ": " +
                                                                examples[i].formula + "    (" +
                                                                examples[i].note + ")");
        }
    }
    // The loop above builds its expected text from the same examples the function prints, so this
    // literal line pins the actual wording and spacing once.
    EXPECT_EQ(_formula_help_examples_text("Area").split('\n').at(3),
              "- Floor finish: area    (uses the measured floor area)");
    // Without help of its own a tool gives an empty text, not a heading with nothing under it.
    for (const char* tool : {"Room", "Finish Layer", "Opening", "Budget Quantity", ""})
        EXPECT_EQ(_formula_help_examples_text(tool), "") << tool;
}

TEST(FormulaHelp, EachPickedToolShowsItsDiagramTextAndExamples)
{
    FormulaHelpDialog dialog(nullptr, QStringLiteral("Wall"));
    EXPECT_EQ(dialog.windowTitle(), "Formula builder help");
    ASSERT_EQ(dialog.tool_combo->count(), 13);
    EXPECT_EQ(dialog.tool_combo->itemText(12), "Earthworks");
    EXPECT_EQ(dialog.tool_combo->currentText(), "Wall");
    EXPECT_GE(dialog.diagram->minimumWidth(), 620);
    EXPECT_GE(dialog.diagram->minimumHeight(), 320);

    struct Case
    {
        const char* tool;
        const char* title;
        // False for tools that borrow the Area diagram; their help text and examples must be
        // empty.
        bool own_help;
    };
    // The order matters. "Wall" is already selected, so the first case checks what the constructor
    // filled in. "Finish Layer" comes next and must clear the help and examples left by "Wall",
    // and "Area" then shows the same title with its own text.
    const Case cases[] = {{"Wall", "One wall measurement -> many sublayer calculations", true},
                          {"Finish Layer", "Area build-up", false},
                          {"Area", "Area build-up", true},
                          {"Room", "Area build-up", false},
                          {"Opening", "Area build-up", false},
                          {"Facade", "Facade gross/net", true},
                          {"Roof", "Roof build-up", true},
                          {"Volume", "Volume parameters", true},
                          {"Linear", "Linear item with section", true},
                          {"Budget Quantity", "Area build-up", false},
                          {"Count", "Count item", true},
                          {"Cutout", "Cut-out / deduction", true},
                          {"Earthworks", "Earthworks 3D section", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        dialog.tool_combo->setCurrentText(c.tool);
        (void)dialog.diagram->grab();
        // Title and labels are read after the grab above, so that they belong to a painting of the
        // tool just picked.
        EXPECT_EQ(dialog.diagram->painted_title(), c.title);
        EXPECT_FALSE(dialog.diagram->painted_labels().isEmpty());
        EXPECT_EQ(dialog.help_label->text().isEmpty(), !c.own_help);
        if (c.own_help) {
            EXPECT_EQ(dialog.help_label->text(), formula_help_text(c.tool));
            EXPECT_TRUE(dialog.examples_box->toPlainText().startsWith("Calculation examples:\n"));
        } else {
            EXPECT_EQ(dialog.examples_box->toPlainText(), "");
        }
    }
}

TEST(FormulaHelp, DiagramsDrawWhatTheirToolMeasures)
{
    FormulaHelpDiagram diagram(QStringLiteral("Area"));
    // The pixel thresholds below depend on the painted size, so it is fixed here, at the minimum
    // size the dialog test expects.
    diagram.resize(620, 320);
    (void)diagram.grab();
    // Kept as a copy, because the roof drawing is later compared with it after the diagram has
    // been repainted.
    const QStringList area_labels = diagram.painted_labels();
    EXPECT_EQ(area_labels, (QStringList{"area", "perimeter", "thickness", "layers repeat area"}));
    EXPECT_GT(pixels_of(diagram, kAreaSlab), 1000);
    EXPECT_EQ(pixels_of(diagram, kRoofSlab), 0);

    diagram.set_tool(QStringLiteral("Roof"));
    EXPECT_GT(pixels_of(diagram, kRoofSlab), 1000) << "the roof slab is blue";
    EXPECT_EQ(pixels_of(diagram, kAreaSlab), 0);
    // Roof and Area carry the same labels, so the slab colour is what tells the two drawings apart
    // here.
    EXPECT_EQ(diagram.painted_labels(), area_labels);

    diagram.set_tool(QStringLiteral("Room"));
    EXPECT_EQ(diagram.tool(), "Area") << "a tool without help of its own is drawn as Area";

    // Count serves as the control: with no red in it, the red found for Cutout can be put down to
    // the deducted box.
    diagram.set_tool(QStringLiteral("Count"));
    EXPECT_EQ(pixels_of(diagram, kRed), 0);
    diagram.set_tool(QStringLiteral("Cutout"));
    EXPECT_GT(pixels_of(diagram, kRed), 100) << "the deducted box is outlined in red";
    EXPECT_TRUE(diagram.painted_labels().contains("deducted opening"));

    diagram.set_tool(QStringLiteral("Wall"));
    EXPECT_GT(pixels_of(diagram, kGreen), 100) << "stud lines";
    // The labels come from the painting done by pixels_of() just above. contains() compares whole
    // entries, so "net_area" is not satisfied by "net_area * thickness".
    for (const char* text : {"Sublayers from same wall", "net_area", "net_area * thickness", "length / step",
                             "gross_area * thickness", "length * width * thickness", "gross_area",
                             "foundation: length * width * thickness"})
        EXPECT_TRUE(diagram.painted_labels().contains(text)) << text;
    diagram.set_tool(QStringLiteral("Facade"));
    EXPECT_EQ(pixels_of(diagram, kGreen), 0) << "a facade has no studs";

    diagram.set_tool(QStringLiteral("Earthworks"));
    EXPECT_GT(pixels_of(diagram, kGreen), 100) << "existing level";
    EXPECT_GT(pixels_of(diagram, kRed), 50) << "pit bottom";
    EXPECT_EQ(diagram.painted_labels(),
              (QStringList{"existing level", "planned level / bottom", "depth", "slope sides"}));
}

TEST(FormulaHelpWindow, OpensOnEarthworksWhileAnEarthworkIsEdited)
{
    // Declared before the window, so it is destroyed after it.
    kelvoran::testing::TempHome home;
    auto win = std::make_unique<KelvoranQt>();
    win->_run_guarded_autosave = [](KelvoranQt&) {};
    QString opened_on;
    QString title;
    int runs = 0;
    // Stands in for running the dialog, which would otherwise wait for a user. The values are
    // copied out during the call, while the dialog is sure to exist, and other dialogs are
    // rejected without being counted.
    win->prompts.run_dialog = [&](QDialog& dialog) {
        auto* help = dynamic_cast<FormulaHelpDialog*>(&dialog);
        if (help == nullptr)
            return static_cast<int>(QDialog::Rejected);
        ++runs;
        opened_on = help->tool_combo->currentText();
        (void)help->diagram->grab();
        title = help->diagram->painted_title();
        return static_cast<int>(QDialog::Rejected);
    };
    win->_construction->_construction_edit_mode = QStringLiteral("earthwork");
    show_formula_builder_help(*win);
    EXPECT_EQ(opened_on, "Earthworks");
    EXPECT_EQ(title, "Earthworks 3D section");

    // A "Help" button that waits for the help is bound and enabled.
    auto* help = new QPushButton(QStringLiteral("Help"), win.get());
    // The property names the operation the button waits for. The button starts disabled, so being
    // enabled afterwards shows that connect_controls() found it; click() does nothing on a
    // disabled button. The window is its parent and deletes it.
    help->setProperty(panels::PENDING_OPERATION_PROPERTY, QStringLiteral("show_formula_builder_help"));
    help->setEnabled(false);
    formula_help::connect_controls(*win);
    EXPECT_TRUE(help->isEnabled());
    // For an item the help starts on the tool the builder shows, Area when that tool has no help.
    win->_construction->_construction_edit_mode = QStringLiteral("item");
    ASSERT_NE(win->construction_builder_tool, nullptr);
    {
        // Keeps the combo's change signals from reaching the window while the tool is set; they
        // are restored at the end of the block.
        const QSignalBlocker quiet(win->construction_builder_tool);
        win->construction_builder_tool->setCurrentText(QStringLiteral("Budget Quantity"));
    }
    help->click();
    EXPECT_EQ(opened_on, "Area");
    {
        const QSignalBlocker quiet(win->construction_builder_tool);
        win->construction_builder_tool->setCurrentText(QStringLiteral("Roof"));
    }
    // No second connect_controls() is needed: the tool is looked up at each click, not when the
    // button is bound.
    help->click();
    EXPECT_EQ(opened_on, "Roof");
    // One direct call plus two clicks. A click that opened the help twice would bring this to
    // five.
    EXPECT_EQ(runs, 3);
}

} // namespace
} // namespace kelvoran::ui
