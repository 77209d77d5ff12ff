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

struct Choice {
    QTextOption::WrapMode mode;
    // The narrowest of the text's characters, each measured alone: the box's guess of how many
    // lines the text takes needs it, and the choice has measured every character already.
    qreal narrowestCharacter;
};

// How wide a piece of the text is, alone on a line. Left empty, the choice measures with the
// metrics; a test can count what is measured through it.
using Measure = std::function<qreal(const QString& piece)>;

Choice choose(const QString& text, const QFontMetricsF& metrics, qreal lineWidth, const Measure& measure = {});

} // namespace WrapChoice
