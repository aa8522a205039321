#include "kelvoran/ui/widgets/dialog_sizes.h"

#include "kelvoran/base/app_paths.h"
#include "kelvoran/base/json_io.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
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
#include <optional>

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

// The sizes the user gave, by dialog; a file that cannot be read counts as none kept.
QString kept_sizes_path()
{
    return documents_path(QStringLiteral("dialog_sizes.json"));
}

Json kept_sizes()
{
    std::optional<Json> file = try_read_json_file(kept_sizes_path());
    return file && file->is_object() ? std::move(*file) : Json::object();
}

std::optional<QSize> kept_size(const QString& key)
{
    const Json sizes = kept_sizes();
    const auto found = sizes.find(key.toUtf8().toStdString());
    if (found == sizes.end() || !found->is_array() || found->size() != 2 ||
        !(*found)[0].is_number_integer() || !(*found)[1].is_number_integer())
        return std::nullopt;
    const long long width = (*found)[0].get<long long>();
    const long long height = (*found)[1].get<long long>();
    // A size no screen has is a damaged entry.
    if (width < 1 || height < 1 || width > 100000 || height > 100000)
        return std::nullopt;
    return QSize(static_cast<int>(width), static_cast<int>(height));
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
        // A check box stretched over a form's field column draws its ticked look as a blue bar
        // across the row, not as a check box: it keeps the width of its caption.
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
            QWidget* holder = box->parentWidget();
            auto* form = holder != nullptr ? qobject_cast<QFormLayout*>(holder->layout()) : nullptr;
            if (form == nullptr || form->indexOf(box) < 0 ||
                (box->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag) == 0)
                continue;
            box->setSizePolicy(QSizePolicy::Maximum, box->sizePolicy().verticalPolicy());
            form->invalidate();
            form->activate();
        }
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
            // This session's choice first: it stands also when the file could not be written.
            const QString key = dialog_size_key(dialog);
            if (const auto kept = chosen_.constFind(key); kept != chosen_.constEnd())
                size = *kept;
            else if (const std::optional<QSize> earlier = kept_size(key))
                size = *earlier;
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
        if (dialog.size() != *shown && qobject_cast<QMessageBox*>(&dialog) == nullptr) {
            const QString key = dialog_size_key(dialog);
            chosen_.insert(key, dialog.size());
            Json sizes = kept_sizes();
            sizes[key.toUtf8().toStdString()] = Json::array({dialog.width(), dialog.height()});
            write_json_file_quietly(kept_sizes_path(), sizes);
        }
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
