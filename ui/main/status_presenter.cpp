// A pump report shown in the main window: the status bar's panels, the mover
// panel, the log pane and the tray hint.
#include "ui/main/status_presenter.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>

#include "core/gui/shown_text.h"
#include "engine/common_helpers.h"
#include "engine/data.h"
#include "engine/data_texts.h"

namespace lumen {

namespace {

constexpr int kNextCheckText = 21;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The mover's label names a file from a feed: shown as it stands.
void SetText(QLabel* label, const std::string& text) {
    const QString shown = ShownText(text);
    if (label && label->text() != shown)
        label->setText(shown);
}

} // namespace

QString TrayHintText(const std::string& hint) {
    QString text = Q(hint);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

TStatusPresenter::TStatusPresenter(QStatusBar* SB, MoverWidgets mover, QPlainTextEdit* LogMemo,
                                   const TCustomNWTextContainer* texts)
    : m_mover(mover), m_log(LogMemo), m_texts(texts) {
    if (SB) {
        static const int widths[4] = {0, 100, 200, 100};
        for (int i = 0; i < 4; ++i) {
            auto* label = new QLabel(SB);
            label->setObjectName(QStringLiteral("SBPanel%1").arg(i));
            label->setTextFormat(Qt::PlainText);
            m_panels[i] = label;
            if (i == 0) {
                SB->addWidget(label, 1);
            } else {
                label->setFixedWidth(widths[i]);
                SB->addPermanentWidget(label);
            }
        }
    }
    if (m_mover.MoverLbl)
        m_mover.MoverLbl->setTextFormat(Qt::PlainText);
    if (m_mover.MoverPB)
        m_mover.MoverPB->setRange(0, 1000);
    if (m_mover.MoverPanel)
        m_mover.MoverPanel->hide();
    if (m_log)
        m_log->setMaximumBlockCount(kLogLines);
}

StatusViewTexts TStatusPresenter::Texts() const {
    StatusViewTexts texts;
    texts.texts = m_texts;
    texts.productName = GetProductName();
    texts.productTitle = GetProductTitle();
    const TData* data = DataIfCreated();
    texts.nextCheckCaption = data ? data->Texts.GetText(kNextCheckText)
                                  : DataTexts::Defaults().at(static_cast<std::size_t>(kNextCheckText));
    return texts;
}

void TStatusPresenter::Show(const PumpReport& report) {
    const std::string oldHint = std::move(m_last.hint);
    m_last = ComputeStatusView(report, Texts());
    SetText(m_panels[1], m_last.panel1);
    SetText(m_panels[2], m_last.panel2);
    SetText(m_panels[3], m_last.panel3);

    if (m_last.moverShown) {
        SetText(m_mover.MoverLbl, m_last.moverLabel);
        if (m_mover.MoverPB)
            m_mover.MoverPB->setValue(m_last.moverPerMille);
        if (m_mover.MoverPanel)
            m_mover.MoverPanel->show();
    } else if (m_mover.MoverPanel) {
        m_mover.MoverPanel->hide();
    }

    // The tray icon is told only of a change (a desktop may redraw it each time).
    if (m_setHint && (m_last.hint != oldHint || !m_hintSent)) {
        m_setHint(TrayHintText(m_last.hint));
        m_hintSent = true;
    }

    if (m_log && !report.logLines.empty()) {
        // The lines of a tick go in as one block of text: one layout pass.
        QString lines;
        for (const std::string& line : report.logLines) {
            if (!lines.isEmpty())
                lines += QLatin1Char('\n');
            lines += Q(line);
        }
        m_log->appendPlainText(lines);
    }
}

} // namespace lumen
