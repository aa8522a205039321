#pragma once
// One attempt at restoring a project file's payload into a fresh state, apart from the open that
// reads the file, takes the state over and falls back to a restore without phases. Only the project
// reader includes this.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/project_reader.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace kelvoran {

struct ProjectState;

struct AttemptOutcome
{
    // The restored state; none when the attempt failed.
    std::unique_ptr<ProjectState> state;
    std::optional<Json> price_book;
    QString error;
    std::exception_ptr failure;
};

// Restores payload into a fresh state beside current (which it reads for what a file may leave
// out); report is reset first. Never throws: a failure comes back as its message and exception.
AttemptOutcome attempt_restore(const ProjectState& current, const Json& payload, bool without_phases,
                               RestoreReport& report, const OpenOptions& options,
                               const LiftedStrings* lifted = nullptr);

} // namespace kelvoran
