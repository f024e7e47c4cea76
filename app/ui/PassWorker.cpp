// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/PassWorker.h"

namespace kestrava {

void TPassWorker::Run(TPassWorkflow::TRunRequest request) {
    auto run = std::make_shared<TPassRun>();
    // The request moves into the run first, so the pipeline reads it from there and the receiver
    // gets it together with the result and journal.
    run->request = std::move(request);
    run->result = pipeline_.Run(run->request.file, run->request.options, run->journal.Output());
    emit Finished(std::move(run));
}

TPassRunner::TPassRunner(const TPassPipeline& pipeline, QObject* parent)
    : QObject(parent), worker_(new TPassWorker(pipeline)) {
    qRegisterMetaType<std::shared_ptr<kestrava::TPassRun>>();
    thread_.setObjectName("PassWorker");
    // The worker has no parent, as Qt will not move a parented object to another thread; the
    // thread's finished signal deletes it instead.
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    // Queued: the run arrives on this object's thread, between events.
    connect(worker_, &TPassWorker::Finished, this, [this](std::shared_ptr<TPassRun> run) {
        Done(std::move(run));
    });
    thread_.start();
}

TPassRunner::~TPassRunner() {
    // A run in flight ends first; its result is not shown.
    thread_.quit();
    // Blocks until the job in progress returns, since a QThread must not be destroyed while
    // running.
    thread_.wait();
}

void TPassRunner::Request(TPassWorkflow::TRunRequest request) {
    if (busy_) {
        // Replaces any earlier waiting request: with A running, B then C asked for, B is dropped
        // without a signal.
        waiting_ = std::make_unique<TPassWorkflow::TRunRequest>(std::move(request));
        return;
    }
    Start(std::move(request));
}

void TPassRunner::Post(std::function<void()> job) {
    // Leaves busy_ alone; the worker's event queue alone keeps jobs and runs in order.
    QMetaObject::invokeMethod(worker_, std::move(job), Qt::QueuedConnection);
}

void TPassRunner::Start(TPassWorkflow::TRunRequest request) {
    // Already true when Done chains the waiting request, so BusyChanged(true) is not repeated.
    if (!busy_) {
        busy_ = true;
        emit BusyChanged(true);
    }
    TPassWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker_,
        [worker, request = std::move(request)]() mutable { worker->Run(std::move(request)); },
        Qt::QueuedConnection);
}

void TPassRunner::Done(std::shared_ptr<TPassRun> run) {
    if (waiting_) {
        // Emptied before the signal, so a request made by a slot waits its turn behind this one.
        std::unique_ptr<TPassWorkflow::TRunRequest> next = std::move(waiting_);
        emit Overtaken(std::move(run));
        Start(std::move(*next));
        return;
    }
    busy_ = false;
    emit Finished(std::move(run));
    emit BusyChanged(false);
}

} // namespace kestrava
