#pragma once
// The guarded autosave with its write on a worker thread of its own. The calling thread (the GUI
// thread) takes the snapshot and runs the guards and questions; the file's text, the backup
// rotation, the write and the read-back run on the worker, which sees nothing but the job's own
// copy of the project; the result comes back as a queued call, and the counts, the count line and
// the status text are recorded on the calling thread as before.
//
// At most one write is under way. A request meanwhile is kept, and however many arrive they give one
// more autosave, with a fresh snapshot, once the write has landed. Whatever must not overlap a write
// (a manual save, opening another project, closing) waits for it first.

#include "kelvoran/project/autosave.h"

#include <QObject>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>

namespace kelvoran {

struct ProjectState;

class AutosaveRunner : public QObject
{
public:
    // state and env must outlive the runner; both are touched on the calling thread only.
    AutosaveRunner(ProjectState& state, AutosaveEnv& env);
    // Waits for a write under way (its result is not recorded: the state goes with the runner).
    ~AutosaveRunner() override;
    AutosaveRunner(const AutosaveRunner&) = delete;
    AutosaveRunner& operator=(const AutosaveRunner&) = delete;

    // A request: the guards now and the write on the worker; while a write is under way the request
    // is kept for one more autosave after it.
    void request();
    // Blocks until the write under way, if any, is done and recorded. A request kept meanwhile stays
    // kept (see take_pending).
    void wait_for_write();
    // Blocks until nothing is under way and nothing is kept: every request so far is on disk (or has
    // been refused or has failed, as the guarded autosave reports).
    void drain();

    bool writing() const { return flight_ != nullptr; }
    bool pending() const { return pending_; }
    // Forgets a kept request; true when there was one.
    bool take_pending();

    // Called on the calling thread after each write has been recorded (or reported as failed).
    std::function<void(AutosaveOutcome)> landed;

private:
    struct Flight;
    void launch(AutosaveJob job);
    void land(std::uint64_t id);
    void record(Flight& flight);

    ProjectState& state_;
    AutosaveEnv& env_;
    // One thread, apart from the tile pool: writes to one file never overlap.
    QThreadPool pool_;
    std::shared_ptr<Flight> flight_;
    std::uint64_t next_id_ = 0;
    bool pending_ = false;
};

} // namespace kelvoran
