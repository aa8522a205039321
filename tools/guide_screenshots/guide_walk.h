#pragma once
// The walk through the real window that the user guide describes, one picture per step.

#include <QString>

namespace kelvoran::guide {

struct WalkOptions
{
    QString out_dir;
    // A drawing of the user's; empty for the generated plan.
    QString pdf_path;
    // The drawing ratio set on the user's drawing (the generated plan is scaled by its dimension).
    double ratio = 50.0;
    int timeout_s = 300;
    // The screen and the window on it, in pixels.
    int width = 1600;
    int height = 1000;
    // A folder of the run's own for the generated plan.
    QString scratch_dir;
    // The project is switched to feet before pricing, and the prices are typed per ft2.
    bool imperial = false;
    // After the guide's steps: the project saved and opened afresh, a bid request with the viewer
    // ZIP, a supplier's filled workbook imported as an offer and its prices used in the budget, the
    // quote PDF and the budget workbook made again. Its pictures come after the guide's.
    bool full = false;
    // In place of the guide: rooms and a Gross Area drawn by hand over the sample sheets of the
    // folder below, Auto Walls in both modes on each, every wall checked against the walls worked out
    // by hand for the sheet (wall_drawings.h).
    bool walls = false;
    QString samples_dir;
};

// Makes the application and the window, walks the steps and writes the pictures. 0 when every
// step did what it should and every picture was written; otherwise a message on stderr names the
// step that failed, and the result is 1 (3 when the walk ran out of time).
int run_walk(int argc, char** argv, const WalkOptions& options);

} // namespace kelvoran::guide
