#include "core/gui/nw_splitter.h"

#include <QTimer>
#include <algorithm>

namespace lumen {

TNWSplitter::TNWSplitter(QWidget* parent) : QSplitter(parent) {}

TNWSplitter::TNWSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {}

void TNWSplitter::SetSetting(TNWSetting* setting, int pane) {
    m_pane = pane;
    SetSetting(setting);
}

void TNWSplitter::LoadValue(TNWSetting& setting) {
    const std::int32_t size = setting.AsInteger();
    m_pending = size < 0 ? -1 : size;
    ApplyPending();
}

void TNWSplitter::SaveValue(TNWSetting& setting) {
    if (m_pending >= 0) {
        setting.SetAsInteger(m_pending);
        return;
    }
    const QList<int> s = sizes();
    long long total = 0;
    for (int v : s)
        total += v;
    // A splitter never laid out (on a page never opened) has no size of its
    // own to keep: the stored one stays.
    if (total > 0 && m_pane >= 0 && m_pane < s.size())
        setting.SetAsInteger(s[m_pane]);
}

void TNWSplitter::showEvent(QShowEvent* event) {
    QSplitter::showEvent(event);
    ApplyPending();
}

void TNWSplitter::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    ApplyPending();
}

void TNWSplitter::ApplyPending() {
    if (m_pending < 0 || !isVisible() || !ApplySize(m_pending))
        return;
    const int applied = m_pending;
    m_pending = -1;
    // The window may still take its own placement in the show that made this
    // possible; the size is applied once more after it.
    QTimer::singleShot(0, this, [this, applied] {
        if (m_pending < 0)
            ApplySize(applied);
    });
}

bool TNWSplitter::ApplySize(int size) {
    if (m_pane < 0 || m_pane >= count())
        return false;
    QList<int> s = sizes();
    long long total = 0;
    for (int v : s)
        total += v;
    if (total <= 0)
        return false;
    const int want = static_cast<int>(std::min<long long>(size, total));
    long long others = total - s[m_pane];
    long long rest = total - want;
    int othersLeft = static_cast<int>(s.size()) - 1;
    for (int i = 0; i < s.size(); ++i) {
        if (i == m_pane)
            continue;
        // The other panes share what is left in their present proportions.
        const long long share = others > 0 ? rest * s[i] / others : rest / othersLeft;
        others -= s[i];
        rest -= share;
        --othersLeft;
        s[i] = static_cast<int>(share);
    }
    s[m_pane] = want + static_cast<int>(rest);
    setSizes(s);
    return true;
}

} // namespace lumen
