#pragma once
// Makes one control a drop target for text (a feed address dragged from a
// browser): an event filter on the control's viewport (the control itself
// when it has none) turns drag enter, move, leave and drop into events whose
// handlers decide through an accept flag. The dragged text is read when the
// drag enters and again at the drop, into URL.
//
//   TURLDropTarget drop;
//   drop.OnDragEnter = [&](TURLDropTarget& s, bool& accept) { accept = !s.URL().empty(); };
//   drop.SetTarget(tree);
//
// A drop runs OnBeforeDrop (which still sees the text read at the entry), then
// reads the text again, then OnDrop (which sees the text read at the drop);
// the drop is accepted when that read found text. Handlers never change the
// drop action the source offered. Main thread only.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

class QMimeData;

namespace lumen {

// The text of a drag: its plain text, else the first address of its URL list
// that is not a local file. A drag whose URL list holds local files only
// carries no text (a file manager's plain text is the files' paths). Empty
// when there is none.
std::string DroppedText(const QMimeData* data);

class TURLDropTarget : public QObject {
    Q_OBJECT
public:
    // accept starts true before each handler runs.
    using TDragAcceptEvent = std::function<void(TURLDropTarget& sender, bool& accept)>;
    using TNotifyEvent = std::function<void(TURLDropTarget& sender)>;

    explicit TURLDropTarget(QObject* owner = nullptr);
    ~TURLDropTarget() override;

    TDragAcceptEvent OnDragEnter;
    TDragAcceptEvent OnDragOver;
    TDragAcceptEvent OnDragLeave;
    TNotifyEvent OnBeforeDrop;
    TNotifyEvent OnDrop;

    // The text of the drag that entered last (empty at first).
    const std::string& URL() const { return m_url; }

    QWidget* Target() const { return m_target; }
    // Starts receiving the drags over target (not owned); nullptr stops.
    // A scroll area's drags arrive at its viewport, so the filter sits there.
    void SetTarget(QWidget* target);

    // The four answers, as the filter gives them (tests call them directly
    // too). DragEnter reads the text first; Drop returns whether its second
    // read found text.
    bool DragEnter(const QMimeData* data);
    bool DragOver();
    bool DragLeave();
    bool Drop(const QMimeData* data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Fire(const TDragAcceptEvent& handler);
    // Empties URL, then reads the drag's text into it; true when it found some.
    bool ReadDroppedText(const QMimeData* data);

    std::string m_url;
    QPointer<QWidget> m_target;
    QPointer<QWidget> m_receiver;
};

} // namespace lumen
