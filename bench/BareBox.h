// SPDX-License-Identifier: MIT
#pragma once

#include "TMemo.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QWidget>

#include <optional>

namespace bench {

// The floor of showing a datagram in a box: a plain widget of the box's size and font, in the
// box's window, that decodes the bytes as the box decodes them, lays them out in one QTextLayout
// in lines of the box's width in the given wrap mode, and paints the lines that fit. Nothing
// else: no document, no caret, no scroll bar, no choice of the wrap mode.
class BareBox : public QWidget {
public:
    // Beside the box's window's other controls, at the given place.
    BareBox(const QPlainTextEdit& box, QPoint at)
        : QWidget(box.window())
        , m_margin(box.document()->documentMargin())
        , m_lineWidth(box.viewport()->width() - 2 * m_margin)
    {
        setGeometry(QRect(at, box.viewport()->size()));
        setFont(box.font());
        setAutoFillBackground(false);
        setAttribute(Qt::WA_OpaquePaintEvent);
        QWidget::show();
    }

    void show(const QByteArray& bytes, QTextOption::WrapMode mode)
    {
        m_layout.emplace(TMemo::displayText(bytes), font());
        QTextOption option = m_layout->textOption();
        option.setWrapMode(mode);
        m_layout->setTextOption(option);
        m_layout->setCacheEnabled(true);
        qreal y = 0;
        m_layout->beginLayout();
        for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
            line.setLineWidth(m_lineWidth);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        m_layout->endLayout();
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().base());
        if (!m_layout)
            return;
        painter.setPen(palette().text().color());
        for (int i = 0; i < m_layout->lineCount(); ++i) {
            const QTextLine line = m_layout->lineAt(i);
            if (line.y() + m_margin > height())
                break;
            line.draw(&painter, QPointF(m_margin, m_margin));
        }
    }

private:
    const qreal m_margin;
    const qreal m_lineWidth;
    std::optional<QTextLayout> m_layout;
};

} // namespace bench
