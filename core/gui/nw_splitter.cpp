// The splitter that keeps the size of one of its panes in an Integer setting.
#include "core/gui/nw_splitter.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

namespace lumen {

TNWSplitter::TNWSplitter(QWidget* parent) : QSplitter(parent) {}

TNWSplitter::TNWSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {}

void TNWSplitter::SetSetting(TNWSetting* setting, int pane) {
    m_pane = pane;
    SetSetting(setting);
}

void TNWSplitter::BindExtent(TNWSetting& setting) {
    const std::string name = setting.Value() + "Extent";
    if (m_extent.Container() != setting.Container() || m_extent.Key() != setting.Key() ||
        m_extent.Value() != name) {
        m_extent.SetContainer(nullptr);
        m_extent.SetDefaultValue(-1);
        m_extent.SetKey(setting.Key());
        m_extent.SetValue(name);
        m_extent.SetContainer(setting.Container());
    }
}

void TNWSplitter::LoadValue(TNWSetting& setting) {
    const std::int32_t size = setting.AsInteger();
    BindExtent(setting);
    m_extent.Load();
    const std::int32_t extent = m_extent.AsInteger();
    m_pending = size < 0 ? -1 : size;
    m_pendingExtent = extent > 0 ? extent : -1;
    ApplyPending();
}

void TNWSplitter::SaveValue(TNWSetting& setting) {
    if (m_pending >= 0) {
        setting.SetAsInteger(m_pending);
        return;
    }
    // A splitter never laid out (its window or its page never shown) has no
    // size of its own to keep: its sizes are whatever it was made with, and
    // the stored one stays.
    const QList<int> s = sizes();
    const long long total = Total();
    if (!m_laidOut || total <= 0 || m_pane < 0 || m_pane >= s.size())
        return;
    setting.SetAsInteger(s[m_pane]);
    BindExtent(setting);
    m_extent.SetAsInteger(static_cast<std::int32_t>(total));
}

void TNWSplitter::showEvent(QShowEvent* event) {
    QSplitter::showEvent(event);
    NoteLaidOut();
    ApplyPending();
}

void TNWSplitter::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    NoteLaidOut();
    ApplyPending();
}

void TNWSplitter::NoteLaidOut() {
    if (isVisible() && Total() > 0)
        m_laidOut = true;
}

long long TNWSplitter::Total() const {
    long long total = 0;
    for (int v : sizes())
        total += v;
    return total;
}

int TNWSplitter::Scaled(int size) const {
    const long long total = Total();
    if (m_pendingExtent <= 0 || total <= 0 || total == m_pendingExtent)
        return size;
    // The same share of the splitter's length as when it was stored.
    return static_cast<int>(std::llround(static_cast<double>(size) * static_cast<double>(total) /
                                         static_cast<double>(m_pendingExtent)));
}

void TNWSplitter::ApplyPending() {
    if (m_pending < 0 || !isVisible() || !ApplySize(Scaled(m_pending)))
        return;
    const int applied = m_pending;
    m_pending = -1;
    // The window may still take its own placement in the show that made this
    // possible; the size is applied once more after it, for the length then.
    QTimer::singleShot(0, this, [this, applied] {
        if (m_pending < 0)
            ApplySize(Scaled(applied));
        m_pendingExtent = -1;
    });
}

bool TNWSplitter::ApplySize(int size) {
    if (m_pane < 0 || m_pane >= count())
        return false;
    QList<int> s = sizes();
    const long long total = Total();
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
