#include "kelvoran/project/autosave_runner.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/project_state.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace kelvoran {

// One write handed to the worker. The job is read by the worker only while the write runs and by
// the calling thread only after it; the result passes under the mutex.
struct AutosaveRunner::Flight
{
    std::uint64_t id = 0;
    AutosaveJob job;

    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    AutosaveWriteResult result;

    void finish(AutosaveWriteResult written)
    {
        {
            std::lock_guard lock(mutex);
            result = std::move(written);
            done = true;
        }
        done_signal.notify_all();
    }

    AutosaveWriteResult wait()
    {
        std::unique_lock lock(mutex);
        done_signal.wait(lock, [this] { return done; });
        return result;
    }
};

AutosaveRunner::AutosaveRunner(ProjectState& state, AutosaveEnv& env)
    : state_(state)
    , env_(env)
{
    pool_.setMaxThreadCount(1);
    pool_.setObjectName(QStringLiteral("autosave"));
}

AutosaveRunner::~AutosaveRunner()
{
    // The worker posts to this object when it is done; it must be done before the object goes,
    // and the posted call goes with it.
    pool_.waitForDone();
    if (flight_)
        env_._autosave_in_progress = false;
}

void AutosaveRunner::request()
{
    if (flight_) {
        pending_ = true;
        return;
    }
    AutosavePreparation preparation = prepare_guarded_autosave(state_, env_);
    if (preparation.job)
        launch(std::move(*preparation.job));
}

void AutosaveRunner::launch(AutosaveJob job)
{
    auto flight = std::make_shared<Flight>();
    flight->id = ++next_id_;
    flight->job = std::move(job);
    flight_ = flight;
    // The worker holds the flight, not the state: it writes the job's copy and posts its id back.
    pool_.start([this, flight] {
        flight->finish(write_autosave_job(flight->job));
        QMetaObject::invokeMethod(
            this, [this, id = flight->id] { land(id); }, Qt::QueuedConnection);
    });
}

void AutosaveRunner::land(std::uint64_t id)
{
    // A write that someone waited for was recorded then; its late call finds nothing to do.
    if (!flight_ || flight_->id != id)
        return;
    const std::shared_ptr<Flight> flight = std::exchange(flight_, nullptr);
    record(*flight);
    if (pending_) {
        pending_ = false;
        try {
            request();
        } catch (...) {
            log_exception(env_.error_log_path, QStringLiteral("autosave_project"));
        }
    }
}

void AutosaveRunner::record(Flight& flight)
{
    const AutosaveWriteResult result = flight.wait();
    AutosaveOutcome outcome = AutosaveOutcome::Failed;
    try {
        outcome = finish_guarded_autosave(state_, env_, flight.job, result);
    } catch (...) {
        env_._autosave_in_progress = false;
        log_exception(env_.error_log_path, QStringLiteral("autosave_project"));
    }
    if (landed) {
        try {
            landed(outcome);
        } catch (...) {
            log_exception(env_.error_log_path, QStringLiteral("autosave_project"));
        }
    }
}

void AutosaveRunner::wait_for_write()
{
    if (!flight_)
        return;
    const std::shared_ptr<Flight> flight = std::exchange(flight_, nullptr);
    record(*flight);
}

void AutosaveRunner::drain()
{
    while (flight_ || pending_) {
        wait_for_write();
        if (std::exchange(pending_, false))
            request();
    }
}

bool AutosaveRunner::take_pending()
{
    return std::exchange(pending_, false);
}

} // namespace kelvoran
