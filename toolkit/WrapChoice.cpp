// SPDX-License-Identifier: MIT
#include "WrapChoice.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace WrapChoice {

namespace {

    // A combining mark (non-spacing or enclosing) is set on its base character and takes no room of
    // its own on a line.
    bool takesRoom(QChar character)
    {
        const QChar::Category category = character.category();
        return category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing;
    }

    struct CharacterWidths {
        // Of all the text's characters, each measured alone.
        qreal narrowest;
        // Of the characters that take room on a line.
        qreal widest;
    };

    CharacterWidths characterWidths(const QString& text, const QFontMetricsF& metrics, const Measure& measure)
    {
        // Each character is measured once, alone. One outside the basic plane is not measured: it
        // counts as the font's widest and as taking no room, so that neither bound is misjudged.
        std::vector<bool> measured(0x10000);
        CharacterWidths widths{metrics.maxWidth(), 0};
        for (const QChar character : text) {
            if (character.isSurrogate()) {
                widths.narrowest = 0;
                widths.widest = std::max(widths.widest, metrics.maxWidth());
            } else if (!measured[character.unicode()]) {
                measured[character.unicode()] = true;
                const qreal width = measure(QString(character));
                widths.narrowest = std::min(widths.narrowest, width);
                if (takesRoom(character))
                    widths.widest = std::max(widths.widest, width);
            }
        }
        return widths;
    }

    qsizetype roomTakers(const QString& text, qsizetype start, qsizetype end)
    {
        return std::count_if(text.cbegin() + start, text.cbegin() + end, takesRoom);
    }

    // A run is wider than the line once its beginning is, and a long run is so long before its end:
    // its beginning is measured, with twice as many characters that take room each time, rather than
    // all of it.
    bool widerThanLine(const QString& text, qsizetype start, qsizetype end, qsizetype narrowRun, qreal width,
                       const Measure& measure)
    {
        qsizetype measuredEnd = start;
        qsizetype taken = 0;
        for (qsizetype length = narrowRun + 1;; length *= 2) {
            for (; measuredEnd < end && taken < length; ++measuredEnd)
                taken += takesRoom(text.at(measuredEnd)) ? 1 : 0;
            if (measuredEnd < end && text.at(measuredEnd - 1).isHighSurrogate())
                ++measuredEnd;
            if (measure(text.sliced(start, measuredEnd - start)) > width)
                return true;
            if (measuredEnd >= end)
                return false;
        }
    }

} // namespace

Choice choose(const QString& text, const QFontMetricsF& metrics, qreal lineWidth, const Measure& measureOrNone)
{
    const Measure measure = measureOrNone
        ? measureOrNone
        : Measure([&metrics](const QString& piece) { return metrics.horizontalAdvance(piece); });
    // Where the default wrapping finds no place to break a run wider than the line, it breaks the
    // run anywhere, one line at a time, but first looks for a place to break from that line's start
    // to the run's end: over a run of tens of thousands of characters that is quadratic, and takes
    // a third of a second. Inside such a run WrapAnywhere breaks at the same places, in linear time;
    // the price is that the words of the same text break anywhere too.
    //
    // No run with this many characters that take room, or fewer, is wider than the line. Shaping
    // joins characters, moves them closer or stacks marks on them, and makes none wider than it is
    // alone: a run is no wider than the number of its characters that take room times its text's
    // widest such character. (A run misjudged narrow would only be wrapped the default way.)
    const CharacterWidths widths = characterWidths(text, metrics, measure);
    const qreal widest = std::max<qreal>(widths.widest, 1);
    const qsizetype narrowRun = std::max<qsizetype>(0, qsizetype(lineWidth / widest));
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype start = 0;
    for (qsizetype next = breaks.toNextBoundary(); next >= 0; start = next, next = breaks.toNextBoundary()) {
        // Spaces at a line's end take no room on it.
        qsizetype end = next;
        while (end > start && text.at(end - 1).isSpace())
            --end;
        if (end - start > narrowRun && roomTakers(text, start, end) > narrowRun
            && widerThanLine(text, start, end, narrowRun, lineWidth, measure))
            return {QTextOption::WrapAnywhere, widths.narrowest};
    }
    return {QTextOption::WrapAtWordBoundaryOrAnywhere, widths.narrowest};
}

} // namespace WrapChoice
