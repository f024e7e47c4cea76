// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pipeline on a thread of its own: the window hands a request over, the
// worker runs it and emits the finished run. It knows no widget.

#include "app/core/PassWorkflow.h"
#include "app/core/RunJournal.h"

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>

namespace kestrava {

// One finished run: its request, its result, and what it said on the way.
struct TPassRun {
    TPassWorkflow::TRunRequest request;
    TPassResult result;
    TRunJournal journal;
};

class TPassWorker : public QObject {
    Q_OBJECT

public:
    // The pipeline must outlive the worker.
    explicit TPassWorker(const TPassPipeline& pipeline) : pipeline_(pipeline) {}

    // Runs on the worker's thread (call it through a queued connection).
    void Run(TPassWorkflow::TRunRequest request);

signals:
    void Finished(std::shared_ptr<kestrava::TPassRun> run);

private:
    const TPassPipeline& pipeline_;
};

// The worker's thread and the one run in flight: a request while one runs
// waits, and only the latest waiting one is run; the result of a run that a
// newer request overtook is not shown.
class TPassRunner : public QObject {
    Q_OBJECT

public:
    explicit TPassRunner(const TPassPipeline& pipeline, QObject* parent = nullptr);
    ~TPassRunner() override;

    void Request(TPassWorkflow::TRunRequest request);
    // Runs a job of the window's (a mosaic) on the worker's thread, after
    // the run in flight; it reports back itself.
    void Post(std::function<void()> job);
    bool Busy() const { return busy_; }

signals:
    // The latest run has finished (overtaken runs only give their journal).
    void Finished(std::shared_ptr<kestrava::TPassRun> run);
    void Overtaken(std::shared_ptr<kestrava::TPassRun> run);
    void BusyChanged(bool busy);

private:
    void Start(TPassWorkflow::TRunRequest request);
    void Done(std::shared_ptr<TPassRun> run);

    QThread thread_;
    TPassWorker* worker_;
    bool busy_ = false;
    std::unique_ptr<TPassWorkflow::TRunRequest> waiting_;
};

} // namespace kestrava
