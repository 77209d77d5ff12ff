// SPDX-License-Identifier: MIT
#pragma once

#include "TMemo.h"

#include <QPlainTextEdit>
#include <QTextLayout>

namespace bench {

// The floor of showing a datagram in a box: its bytes decoded as the box decodes them and laid out
// in lines of the box's width in the given wrap mode. Nothing else: no document, no widget, no
// choice of the wrap mode, no paint.
inline void showBare(const QByteArray& bytes, const QPlainTextEdit& box, QTextOption::WrapMode mode)
{
    QTextLayout layout(TMemo::displayText(bytes), box.font());
    QTextOption option = layout.textOption();
    option.setWrapMode(mode);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const qreal width = box.viewport()->width() - 2 * box.document()->documentMargin();
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width);
    layout.endLayout();
}

} // namespace bench
