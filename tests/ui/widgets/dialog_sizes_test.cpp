// Dialogs open at a size that shows their content, never past the screen, and again at the size
// the user gave them.

#include "kelvoran/ui/widgets/dialog_sizes.h"

#include "kelvoran/base/json_io.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

class DialogSizesTest : public ::testing::Test
{
protected:
    void SetUp() override { install_dialog_sizes(*QCoreApplication::instance()); }

    // The kept sizes go to this home's folder, not the user's.
    TempHome home;

    // Shown and hidden again, as a dialog the user opens and closes; the size it showed at.
    static QSize shown(QDialog& dialog, const QSize& resized_to = QSize())
    {
        dialog.show();
        QCoreApplication::processEvents();
        const QSize at = dialog.size();
        if (resized_to.isValid())
            dialog.resize(resized_to);
        dialog.hide();
        return at;
    }
};

TEST_F(DialogSizesTest, ADialogShowsItsContentWholeAndStaysOnTheScreen)
{
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case
    {
        const char* name;
        QSize given;
        QString text;
    };
    const Case cases[] = {
        // Given too small for its text: it opens as large as the text asks.
        {"too_small", QSize(80, 40), QStringLiteral("A caption that needs far more than eighty pixels")},
        // Given more than the screen: it opens inside the screen.
        {"too_large", free.size() + QSize(400, 300), QStringLiteral("Short")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog dialog;
        dialog.setObjectName(QString::fromLatin1(c.name));
        auto* layout = new QVBoxLayout(&dialog);
        auto* label = new QLabel(c.text, &dialog);
        layout->addWidget(label);
        dialog.resize(c.given);
        dialog.show();
        QCoreApplication::processEvents();
        EXPECT_GE(dialog.width(), dialog.sizeHint().width());
        EXPECT_GE(label->width(), label->sizeHint().width());
        EXPECT_TRUE(free.contains(dialog.frameGeometry()))
            << dialog.frameGeometry().width() << "x" << dialog.frameGeometry().height();
        dialog.hide();
    }
}

// A ticked check box is drawn on a blue ground: stretched over a form's field column it read as a
// bar across the dialog. It keeps the width of its caption, beside fields that still stretch.
TEST_F(DialogSizesTest, ACheckBoxInAFormKeepsTheWidthOfItsCaption)
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("form_with_check_box"));
    auto* form = new QFormLayout(&dialog);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* field = new QLineEdit(&dialog);
    auto* box = new QCheckBox(QStringLiteral("Use SSL/TLS immediately"), &dialog);
    box->setChecked(true);
    form->addRow(QStringLiteral("Server:"), field);
    form->addRow(QString(), box);
    dialog.resize(700, 200);
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(box->width(), box->sizeHint().width());
    EXPECT_GT(field->width(), box->width()) << "the other fields still fill the column";
    dialog.hide();
}

TEST_F(DialogSizesTest, TheSizeTheUserGaveComesBackAndTheProgramsDoesNot)
{
    const QSize given(420, 300);
    const QSize users(610, 470);
    // A dialog of the kind, given its size by the program; the size it showed at, closed at
    // `resized_to` when that is given.
    const auto opened = [&given](const char* kind, const QSize& resized_to = QSize()) {
        QDialog dialog;
        dialog.setObjectName(QString::fromLatin1(kind));
        dialog.resize(given);
        return shown(dialog, resized_to);
    };
    // Closed at the size it opened with: nothing is kept.
    EXPECT_EQ(opened("remembered_once"), given);
    EXPECT_EQ(opened("remembered_once", users), given);
    // The next one of the same kind opens at the size the user gave the last.
    EXPECT_EQ(opened("remembered_once"), users);
    // Another kind keeps its own.
    EXPECT_EQ(opened("another_kind"), given);
}

// The size is kept in the user's folder for the next start, which reads it from there; a damaged
// entry is no size.
TEST_F(DialogSizesTest, TheUsersSizeIsKeptForTheNextStart)
{
    const QString file = home.home_file(QStringLiteral("Documents/Morvalen/dialog_sizes.json"));
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("kept_in_the_file"));
    dialog.resize(400, 300);
    shown(dialog, QSize(530, 410));
    const Json kept = read_json_file(file);
    EXPECT_EQ(kept["QDialog/kept_in_the_file"], Json::array({530, 410}));

    TempHome::write_text(file, R"({"QDialog/from_the_last_start": [640, 450],
                                   "QDialog/damaged": [-5, "wide"]})");
    const auto opened = [](const char* kind) {
        QDialog next;
        next.setObjectName(QString::fromLatin1(kind));
        next.resize(400, 300);
        return shown(next);
    };
    EXPECT_EQ(opened("from_the_last_start"), QSize(640, 450));
    EXPECT_EQ(opened("damaged"), QSize(400, 300));
}

TEST_F(DialogSizesTest, AFileDialogOpensWideEnoughForItsColumns)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("a plan sheet of the ground floor, revision 12.morv")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(300000, 'x'));
    file.close();
    QFileDialog dialog(nullptr, QStringLiteral("Open"), folder.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(300, 200);
    dialog.show();
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    // The folder is read in the background.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) > 0; }, 10000))
        << "the folder was not read within 10 s";
    QCoreApplication::processEvents();
    // Size, type and date are shown whole.
    for (int column = 1; column < list->header()->count(); ++column) {
        if (list->header()->isSectionHidden(column))
            continue;
        SCOPED_TRACE(column);
        EXPECT_GE(list->header()->sectionSize(column),
                  static_cast<const QAbstractItemView*>(list)->sizeHintForColumn(column));
    }
    const QSize at = shown(dialog);
    // Names, sizes and dates side by side, as far as the screen has room for them.
    const QSize room = dialog.screen()->availableGeometry().size() -
                       (dialog.frameGeometry().size() - dialog.geometry().size());
    EXPECT_EQ(at, QSize(960, 600).boundedTo(room));
    EXPECT_GT(at.width(), 300);
}

} // namespace
} // namespace kelvoran::ui
