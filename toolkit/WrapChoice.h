// SPDX-License-Identifier: MIT
#pragma once

#include <QFontMetricsF>
#include <QString>
#include <QTextOption>

#include <functional>

// The wrap mode that a text box takes for its text: WrapAnywhere for a text with a run wider than
// the line, the default wrapping otherwise. A decision on the text, its font and the line's width
// alone, so that it can be tested without a widget. Why, and what it costs: docs/decisions.md.
namespace WrapChoice {

// How wide a piece of the text is, alone on a line. The box measures with its font; a test can
// count what is measured through it.
using Measure = std::function<qreal(const QString& piece)>;
Measure measureWith(const QFontMetricsF& metrics);

QTextOption::WrapMode wrapModeFor(const QString& text, const QFontMetricsF& metrics, qreal lineWidth);
QTextOption::WrapMode wrapModeFor(const QString& text, const QFontMetricsF& metrics, qreal lineWidth,
                                  const Measure& measure);

// A combining mark (non-spacing or enclosing) is set on its base character and takes no room of
// its own on a line.
bool takesRoom(QChar character);

struct CharacterWidths {
    // Of all the text's characters, each measured alone.
    qreal narrowest;
    // Of the characters that take room on a line.
    qreal widest;
};
CharacterWidths characterWidths(const QString& text, const QFontMetricsF& metrics, const Measure& measure);

} // namespace WrapChoice
