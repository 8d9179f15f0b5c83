#include "platform/turn_queue.h"

#include <QPointer>

#include <deque>
#include <utility>

namespace {

class Queue : public QObject {
public:
    void post(QObject *context, std::function<void()> work)
    {
        m_pieces.push_back({QPointer<QObject>(context), std::move(work)});
        scheduleTurn();
    }

private:
    struct Piece {
        QPointer<QObject> context;
        std::function<void()> work;
    };

    void scheduleTurn()
    {
        // A call posted now runs in the next round of posted events, never in the current one.
        if (!std::exchange(m_turnDue, true))
            QMetaObject::invokeMethod(this, &Queue::runOne, Qt::QueuedConnection);
    }

    void runOne()
    {
        m_turnDue = false;
        while (!m_pieces.empty()) {
            Piece piece = std::move(m_pieces.front());
            m_pieces.pop_front();
            if (!piece.context)
                continue;
            if (!m_pieces.empty())
                scheduleTurn(); // before the work, which may post more
            piece.work();
            return;
        }
    }

    std::deque<Piece> m_pieces;
    bool m_turnDue = false;
};

// One queue per thread that posts work; it lives as long as its thread.
Queue &queueOfThisThread()
{
    static thread_local Queue queue;
    return queue;
}

} // namespace

void TurnQueue::post(QObject *context, std::function<void()> work)
{
    queueOfThisThread().post(context, std::move(work));
}
