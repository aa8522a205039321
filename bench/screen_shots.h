#pragma once
// Pictures of the screen a quarter of a second apart while a benchmark drives the real window, to see
// what the user sees during its steps: with BENCH_SHOTS naming a folder, the offscreen platform gets
// one screen of BENCH_SCREEN's size (1280x800 unless it says another WIDTHxHEIGHT), the window fills
// it, and every 250 ms the screen as the windows last painted it (put together from their backing
// stores, so a window that does not repaint shows the same picture) is written into the folder as a PNG. At the end the
// benchmark prints, for every span in which a progress box was up, how many pictures it took and how
// many of them differed from the one before: a box whose window goes on painting gives a different
// picture every time, as its busy bar moves. The longest time between two pictures is printed too: a
// picture late by much more than 250 ms is a turn of the event loop that held the window.
//
// The pictures' own cost (a copy of the screen and a comparison, about a millisecond, on the GUI
// thread; the PNG written on a thread of its own) is in the benchmark's figures while they are taken:
// the figures that count are those of a run without BENCH_SHOTS.

#include "offscreen_screen.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProgressDialog>
#include <QScreen>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace bench {

class ScreenShots
{
public:
    // Call before the QApplication is made.
    static void choose_platform()
    {
        const QString folder = qEnvironmentVariable("BENCH_SHOTS");
        if (folder.isEmpty())
            return;
        const auto [width, height] = screen_size();
        QDir().mkpath(folder);
        if (!kelvoran::tools::use_offscreen_screen(folder, width, height))
            std::fprintf(stderr, "screen pictures: cannot write the screen's settings into %s\n",
                         qPrintable(folder));
    }

    // Starts the pictures when BENCH_SHOTS is set: the window is made to fill the screen.
    explicit ScreenShots(QWidget& window) : folder_(qEnvironmentVariable("BENCH_SHOTS"))
    {
        if (folder_.isEmpty())
            return;
        const auto [width, height] = screen_size();
        window.setGeometry(0, 0, width, height);
        writer_.setMaxThreadCount(1);
        begin_ = Clock::now();
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(250);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { take(); });
        timer_->start();
        std::printf("screen pictures every 250 ms at %dx%d into %s\n", width, height, qPrintable(folder_));
    }

    ~ScreenShots()
    {
        if (!timer_)
            return;
        timer_->stop();
        writer_.waitForDone();
        report();
    }

    ScreenShots(const ScreenShots&) = delete;
    ScreenShots& operator=(const ScreenShots&) = delete;

private:
    using Clock = std::chrono::steady_clock;

    struct Shot
    {
        double at_ms = 0.0;
        bool differs = false;
        // The text of the progress box that was up, if one was.
        QString box;
    };

    static std::pair<int, int> screen_size()
    {
        const QStringList parts = qEnvironmentVariable("BENCH_SCREEN", QStringLiteral("1280x800")).split('x');
        const int width = parts.size() == 2 ? parts[0].toInt() : 0;
        const int height = parts.size() == 2 ? parts[1].toInt() : 0;
        if (width < 320 || height < 240)
            return {1280, 800};
        return {width, height};
    }

    static QString progress_box_up()
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (const auto* box = qobject_cast<QProgressDialog*>(top); box && box->isVisible())
                return box->labelText().isEmpty() ? box->windowTitle() : box->labelText();
        return {};
    }

    // The offscreen platform keeps each window's backing store apart and grabs one window at a time:
    // the screen is put together from them, the largest window first and the boxes over it.
    static QImage compose(QScreen& screen)
    {
        QImage canvas(screen.geometry().size(), QImage::Format_RGB32);
        canvas.fill(Qt::black);
        std::vector<QWindow*> windows;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->isVisible() && window->type() != Qt::Desktop)
                windows.push_back(window);
        std::stable_sort(windows.begin(), windows.end(), [](const QWindow* a, const QWindow* b) {
            return a->width() * a->height() > b->width() * b->height();
        });
        QPainter painter(&canvas);
        for (QWindow* window : windows)
            painter.drawPixmap(window->geometry().topLeft(), screen.grabWindow(window->winId()));
        return canvas;
    }

    void take()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        Shot shot;
        shot.at_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin_).count();
        shot.box = progress_box_up();
        const QImage picture = compose(*screen);
        shot.differs = picture != last_;
        last_ = picture;
        const QString path =
            QDir(folder_).filePath(QStringLiteral("shot-%1.png").arg(shots_.size(), 5, 10, QLatin1Char('0')));
        writer_.start([picture, path] { picture.save(path); });
        shots_.push_back(shot);
    }

    void report() const
    {
        double longest = 0.0;
        for (std::size_t i = 1; i < shots_.size(); ++i)
            longest = std::max(longest, shots_[i].at_ms - shots_[i - 1].at_ms);
        std::printf("screen pictures: %zu over %.1f s, the longest time between two %.0f ms (250 asked; the "
                    "benchmark's runs of a step as it was before, on the GUI thread, are among them)\n",
                    shots_.size(), shots_.empty() ? 0.0 : shots_.back().at_ms / 1000.0, longest);
        for (std::size_t i = 0; i < shots_.size();) {
            if (shots_[i].box.isEmpty()) {
                ++i;
                continue;
            }
            std::size_t end = i;
            int differing = 0;
            double apart = 0.0;
            while (end < shots_.size() && shots_[end].box == shots_[i].box) {
                if (end > i) {
                    differing += shots_[end].differs ? 1 : 0;
                    apart = std::max(apart, shots_[end].at_ms - shots_[end - 1].at_ms);
                }
                ++end;
            }
            std::printf("  progress box \"%s\" up from %.1f to %.1f s: %zu pictures (shot-%05zu to "
                        "shot-%05zu), %d of the %zu after the first differ from the one before, at most "
                        "%.0f ms apart\n",
                        qPrintable(shots_[i].box), shots_[i].at_ms / 1000.0, shots_[end - 1].at_ms / 1000.0,
                        end - i, i, end - 1, differing, end - i - 1, apart);
            i = end;
        }
    }

    QString folder_;
    std::unique_ptr<QTimer> timer_;
    QThreadPool writer_;
    Clock::time_point begin_;
    QImage last_;
    std::vector<Shot> shots_;
};

} // namespace bench
