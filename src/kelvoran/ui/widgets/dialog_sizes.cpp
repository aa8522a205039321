#include "kelvoran/ui/widgets/dialog_sizes.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QHash>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QString>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

namespace kelvoran::ui {
namespace {

constexpr const char* kWatcherName = "kelvoran_dialog_sizes";

// A file dialog's own size shows two columns cut; this one shows names, sizes and dates whole.
constexpr QSize kFileDialogSize(960, 600);

// The list of a file dialog gives the name the room left over and the size, type and date what
// they need, and its side bar room for a folder's name: by its own widths they were cut.
void open_file_columns(QFileDialog& dialog)
{
    if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = list->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
        splitter && splitter->count() == 2)
        splitter->setSizes({200, std::max(200, dialog.width() - 200)});
}

class DialogSizes : public QObject
{
public:
    explicit DialogSizes(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QString::fromLatin1(kWatcherName));
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
            return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog == nullptr || !dialog->isWindow())
            return false;
        if (event->type() == QEvent::Show)
            showing(*dialog);
        else
            hiding(*dialog);
        return false;
    }

private:
    void showing(QDialog& dialog)
    {
        QScreen* screen = dialog.screen();
        const QRect free = screen != nullptr ? screen->availableGeometry() : QRect();
        const bool sized_by_itself = qobject_cast<QMessageBox*>(&dialog) != nullptr;
        QSize size = dialog.size();
        if (!sized_by_itself) {
            size = size.expandedTo(dialog.sizeHint());
            if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
                size = size.expandedTo(kFileDialogSize);
                open_file_columns(*files);
            }
            if (const auto kept = chosen_.constFind(dialog_size_key(dialog)); kept != chosen_.constEnd())
                size = *kept;
        }
        if (free.isValid()) {
            // The frame the window system adds comes on top of the size given here.
            const QSize frame = dialog.frameGeometry().size() - dialog.geometry().size();
            size =
                size.boundedTo(free.size() - frame).expandedTo(dialog.minimumSize().boundedTo(free.size()));
        }
        if (size != dialog.size())
            dialog.resize(size);
        if (free.isValid()) {
            const QRect frame = dialog.frameGeometry();
            QPoint at = frame.topLeft();
            at.setX(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() + 1 - frame.width())));
            at.setY(std::clamp(at.y(), free.top(), std::max(free.top(), free.bottom() + 1 - frame.height())));
            if (at != frame.topLeft())
                dialog.move(at);
        }
        shown_[&dialog] = dialog.size();
    }

    // Only a size the user gave is kept: one the program set stays the program's to set.
    void hiding(QDialog& dialog)
    {
        const auto shown = shown_.find(&dialog);
        if (shown == shown_.end())
            return;
        if (dialog.size() != *shown && qobject_cast<QMessageBox*>(&dialog) == nullptr)
            chosen_.insert(dialog_size_key(dialog), dialog.size());
        shown_.erase(shown);
    }

    QHash<QString, QSize> chosen_;
    QHash<QDialog*, QSize> shown_;
};

} // namespace

QString dialog_size_key(const QWidget& dialog)
{
    const QString name = dialog.objectName().isEmpty() ? dialog.windowTitle() : dialog.objectName();
    return QString::fromLatin1(dialog.metaObject()->className()) + QLatin1Char('/') + name;
}

void install_dialog_sizes(QCoreApplication& application)
{
    if (application.findChild<DialogSizes*>(QString::fromLatin1(kWatcherName), Qt::FindDirectChildrenOnly) !=
        nullptr)
        return;
    application.installEventFilter(new DialogSizes(&application));
}

} // namespace kelvoran::ui
