/*
 * Turns a control's drag events into calls to handlers that decide through an accept flag, and
 * reads the dragged text for them. SetTarget installs the event filter on a scroll area's
 * viewport, or on the control itself. eventFilter sends the four drag events to DragEnter,
 * DragOver, DragLeave and Drop, which run the handlers through Fire. DragEnter and Drop both read
 * the text through DroppedText into m_url, which URL() returns.
 */
#include "controls/url_drop_target.h"

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace lumen {

std::string DroppedText(const QMimeData* data) {
    if (!data)
        return {};
    const QList<QUrl> urls = data->urls();
    // An empty URL list starts false, so a pure text drag goes on to the plain-text check. One
    // file URL gives true and an empty result. A file URL next to an https one gives false, and
    // the https address can still be returned below.
    bool onlyFiles = !urls.isEmpty();
    for (const QUrl& url : urls)
        onlyFiles = onlyFiles && url.isLocalFile();
    if (onlyFiles)
        return {};
    // QMimeData::text() also gives a URL list as text: only real plain text counts here.
    bool plain = false;
    for (const QString& format : data->formats())
        plain = plain || format.startsWith(QLatin1String("text/plain"));
    if (plain && !data->text().isEmpty())
        return data->text().toStdString();
    for (const QUrl& url : urls)
        if (!url.isLocalFile() && !url.isEmpty())
            return url.toString().toStdString();
    return {};
}

TURLDropTarget::TURLDropTarget(QObject* owner) : QObject(owner) {}

TURLDropTarget::~TURLDropTarget() {
    // Takes the filter off the receiver, so no event reaches an object that is being destroyed.
    SetTarget(nullptr);
}

void TURLDropTarget::SetTarget(QWidget* target) {
    // The old receiver loses the filter before the new one is set, so two widgets never feed the
    // same target. A receiver that was already destroyed leaves a null QPointer and is skipped.
    if (m_receiver)
        m_receiver->removeEventFilter(this);
    m_target = target;
    m_receiver = nullptr;
    if (!target)
        return;
    auto* area = qobject_cast<QAbstractScrollArea*>(target);
    m_receiver = area && area->viewport() ? area->viewport() : target;
    // The target's own drop handling (an item view's) never sees a drag: the
    // filter answers them all.
    m_receiver->setAcceptDrops(true);
    m_receiver->installEventFilter(this);
}

bool TURLDropTarget::Fire(const TDragAcceptEvent& handler) {
    // With no handler, every answer is yes.
    bool accept = true;
    if (handler)
        handler(*this, accept);
    return accept;
}

bool TURLDropTarget::ReadDroppedText(const QMimeData* data) {
    m_url = DroppedText(data);
    return !m_url.empty();
}

bool TURLDropTarget::DragEnter(const QMimeData* data) {
    ReadDroppedText(data);
    return Fire(OnDragEnter);
}

bool TURLDropTarget::DragOver() {
    return Fire(OnDragOver);
}

bool TURLDropTarget::DragLeave() {
    return Fire(OnDragLeave);
}

bool TURLDropTarget::Drop(const QMimeData* data) {
    if (OnBeforeDrop)
        OnBeforeDrop(*this);
    const bool found = ReadDroppedText(data);
    if (OnDrop)
        OnDrop(*this);
    // Only the second read decides the result. A handler cannot turn a drop that has text into a
    // refusal.
    return found;
}

bool TURLDropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_receiver)
        return QObject::eventFilter(watched, event);
    // Accepting leaves the drop action as the source offered it.
    const auto answer = [](QEvent* e, bool accept) {
        if (accept)
            e->accept();
        else
            e->ignore();
    };
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        answer(e, DragEnter(e->mimeData()));
        // Returning true for all four drag events keeps the widget's own drag handling from
        // running.
        return true;
    }
    case QEvent::DragMove:
        answer(event, DragOver());
        return true;
    case QEvent::DragLeave:
        DragLeave();
        // A leave is accepted whatever OnDragLeave answers.
        event->accept();
        return true;
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        answer(e, Drop(e->mimeData()));
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace lumen
