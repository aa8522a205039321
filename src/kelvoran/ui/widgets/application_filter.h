#pragma once
// One event filter of a kind for the whole application, installed once however often asked for.

#include <QCoreApplication>
#include <QString>

namespace kelvoran::ui {

// The application's one event filter of type Filter under name: made as the application's child
// and installed by the first call, found by later ones; nullptr without an application.
template <class Filter> Filter* application_filter(QCoreApplication* application, const char* name)
{
    if (application == nullptr)
        return nullptr;
    if (auto* existing =
            application->findChild<Filter*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
        return existing;
    auto* filter = new Filter(application);
    filter->setObjectName(QString::fromLatin1(name));
    application->installEventFilter(filter);
    return filter;
}

} // namespace kelvoran::ui
