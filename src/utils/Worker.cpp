#include "utils/Worker.h"

#include "utils/TsanHandOff.h"

#include "logger/Boundary.h"
#include "logger/Logger.h"

#include <QMetaObject>
#include <QRunnable>
#include <QThread>

#include <algorithm>
#include <stdexcept>

namespace utils {

namespace {

int pool_size() {
    return std::min(32, QThread::idealThreadCount() + 4);
}

QThreadPool* make_pool(const char* name) {
    // Never deleted: like daemon threads, pool threads must not hold the process open at exit.
    auto* p = new QThreadPool;
    p->setObjectName(QString::fromLatin1(name));
    p->setMaxThreadCount(pool_size());
    return p;
}

} // namespace

QThreadPool& default_executor() {
    static QThreadPool* pool = make_pool("default_executor");
    return *pool;
}

namespace {

using detail::no_tail_call;

// The call into the pool's queue, kept out of line and never a tail call (see PostTo.h): the
// suppressions of the tsan run name its caller (start_on).
[[gnu::noinline]] void enqueue(QThreadPool& pool, QRunnable* runnable) {
    pool.start(runnable);
    no_tail_call();
}

} // namespace

QString describe_exception(std::exception_ptr e) {
    return vx::log::exception_message(std::move(e));
}

void log_background_error(const QString& where, std::exception_ptr e) {
    auto& log = vx::log::get_logger(QStringLiteral("utils.Worker"));
    LOG_ERROR(log, where + QStringLiteral(": ") + describe_exception(e));
}

namespace detail {

namespace {

// Work for a pool thread: released once made, acquired by the thread that runs it and by the one
// that deletes it.
class HandedOverRunnable : public QRunnable {
public:
    explicit HandedOverRunnable(std::function<void()> fn) : m_fn(std::move(fn)) { setAutoDelete(true); }
    ~HandedOverRunnable() override { VX_TSAN_ACQUIRE(this); }
    void run() override {
        VX_TSAN_ACQUIRE(this);
        m_fn();
    }

private:
    std::function<void()> m_fn;
};

} // namespace

void start_on(QThreadPool& pool, std::function<void()> work) {
    auto* runnable = new HandedOverRunnable(std::move(work));
    VX_TSAN_RELEASE(runnable);
    enqueue(pool, runnable);
    no_tail_call();
}

Delivery::Delivery(QObject* context) : m_slot(std::make_shared<Slot>()) {
    // The receiving end of the connection. Qt keeps the connection's call object alive by
    // reference counts inside libQt5Core while a queued call runs on the context's thread, and
    // frees it on whichever thread lets go last (often the worker dropping this Delivery); the end
    // of each call is released for ThreadSanitizer and taken up where the call object goes.
    class Receiver {
    public:
        explicit Receiver(std::shared_ptr<Slot> slot) : m_slot(std::move(slot)) {}
        Receiver(const Receiver&) = default;
        Receiver(Receiver&&) = default;
        Receiver& operator=(const Receiver&) = delete;
        Receiver& operator=(Receiver&&) = delete;
        ~Receiver() {
            if (m_slot)
                VX_TSAN_ACQUIRE(m_slot.get());
        }
        void operator()() const {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> g(m_slot->mx);
                fn = std::move(m_slot->fn);
            }
            if (fn)
                fn();
            VX_TSAN_RELEASE(m_slot.get());
        }

    private:
        std::shared_ptr<Slot> m_slot;
    };
    connect(this, &Delivery::ready, context, Receiver(m_slot), Qt::QueuedConnection);
}

Delivery::~Delivery() {
    // The receiving thread may have taken the call just now; its connection (and with it the
    // slot) goes once that thread has let go of the slot's lock.
    std::lock_guard<std::mutex> g(m_slot->mx);
}

void Delivery::send(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> g(m_slot->mx);
        m_slot->fn = std::move(fn);
    }
    emit ready();
    no_tail_call();
}

} // namespace detail

DBWorker::DBWorker() : m_pool(make_pool("db_worker")) {}

QObject* DBWorker::main_event_loop() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_loop.data();
}

void DBWorker::set_main_event_loop(QObject* loop) {
    std::lock_guard<std::mutex> g(m_mx);
    m_loop = loop;
}

DBWorker& dbWorker() {
    static DBWorker* worker = new DBWorker;
    return *worker;
}

} // namespace utils
