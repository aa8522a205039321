// Adding damaged PDFs to the real window: a file MuPDF cannot open, or opens without a page, is
// refused with a box naming it and the reason, and nothing of it reaches the project; a file it
// rebuilds with its pages is added and the status line says it was repaired.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/ui/pdf/pdf_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/prompt_answers.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

struct Box
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

class DamagedPdfAdd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset_loggers_for_tests();
        ASSERT_TRUE(folder.isValid());
        win = std::make_unique<KelvoranQt>();
        win->_run_guarded_autosave = [this](KelvoranQt&) { ++autosave_runs; };
        kelvoran::testing::record_boxes(
            win->prompts, [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
                boxes.push_back(Box{icon, title, text});
            });
        // A name with a prefix is asked about; the answer keeps the name whole.
        win->prompts.text = [](QWidget*, const QString&, const QString&, const QString&) {
            return std::optional<QString>(QString());
        };
    }

    void TearDown() override
    {
        win.reset();
        reset_loggers_for_tests();
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        return TempHome::write_text(QDir(folder.path()).filePath(name), bytes);
    }

    QTemporaryDir folder;
    std::unique_ptr<KelvoranQt> win;
    std::vector<Box> boxes;
    int autosave_runs = 0;
};

TEST_F(DamagedPdfAdd, AFileCutShortIsRefusedWithItsNameAndReason)
{
    // Cut short after its catalog: MuPDF rebuilds the cross-reference table and finds no page.
    const QString cut = write(QStringLiteral("cut.pdf"),
                              QByteArray("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"));

    pdf_controller::add_pdf_files(*win, {cut});

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[0].title, QStringLiteral("PDF error"));
    EXPECT_EQ(
        boxes[0].text,
        QStringLiteral("Failed to open %1:\nThe file is damaged (cut short or overwritten): no page could be "
                       "read from it")
            .arg(cut));
    EXPECT_TRUE(win->pdf_section()._pdf_state.order.isEmpty());
    EXPECT_EQ(win->cb_pdf->count(), 0);
    EXPECT_FALSE(win->pdf_section().current_pdf.has_value());
    EXPECT_FALSE(win->session_section()._has_unsaved_changes)
        << "nothing was added, so nothing is to be saved";
    EXPECT_EQ(autosave_runs, 0);
}

TEST_F(DamagedPdfAdd, AFileRebuiltWithItsPagesIsAddedAndTheStatusNamesTheRepair)
{
    const QByteArray whole = write_simple_pdf(std::vector<PdfPageSpec>(2));
    const QString good = write(QStringLiteral("good.pdf"), whole);
    const QString broken = write(QStringLiteral("broken.pdf"), whole.left(whole.lastIndexOf("\nxref") + 1));

    pdf_controller::add_pdf_files(*win, {good, broken});

    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(win->pdf_section()._pdf_state.order.size(), 2);
    EXPECT_EQ(win->cb_pdf->count(), 2);
    EXPECT_EQ(win->lbl_status->text(),
              QStringLiteral(
                  "Repaired damaged PDF broken.pdf: its cross-reference table was rebuilt, 2 page(s) read."));
}

} // namespace
} // namespace kelvoran::ui
