// SPDX-License-Identifier: MIT
#include "FailureBox.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The lines that text takes at width, wrapped at spaces, and anywhere in a word that is wider;
// brokenInWord tells whether any was.
QStringList wrappedLines(const QString& text, const QFont& font, int width, bool& brokenInWord)
{
    brokenInWord = false;
    QStringList lines;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        const qsizetype before = lines.size();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const int end = line.textStart() + line.textLength();
            if (end < paragraph.size() && !paragraph.at(end - 1).isSpace())
                brokenInWord = true;
            lines.append(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
        if (lines.size() == before)
            lines.append(QString());
    }
    return lines;
}

} // namespace

FailureBox::FailureBox(const QString& caption, const QString& message, QWidget* parent)
    : QMessageBox(QMessageBox::Critical, caption, QString(), QMessageBox::Ok, parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect freeArea = screen ? screen->availableGeometry() : QRect(0, 0, 640, 480);
    // QMessageBox makes a box of long lines about half the free area wide (at most 500 pixels), and
    // wraps its text at spaces within that, less its icon and margins: lines of this width it
    // leaves as they are. A line of the message that is wider is wrapped here, in a word if need be.
    const int textWidth = std::max(100, std::min(freeArea.width() / 2, 500) - 100);
    bool brokenInWord = false;
    QStringList lines = wrappedLines(message, font(), textWidth, brokenInWord);

    // The box less its text: icon, OK, the details once shown, the margins, and the title bar
    // that a window manager adds.
    setText(u"X"_s);
    setDetailedText(message);
    const auto* details = findChild<QTextEdit*>();
    const int detailsHeight = details
        ? details->sizeHint().height() + 2 * std::max(0, style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing))
        : 0;
    setDetailedText(QString());
    const int lineHeight = fontMetrics().lineSpacing();
    const int chrome = sizeHint().height() + detailsHeight + style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int linesThatFit = std::max(1, (freeArea.height() - chrome) / lineHeight);
    const bool cut = lines.size() > linesThatFit;
    if (cut) {
        lines.resize(linesThatFit - 1);
        const qsizetype messageLines = message.count(u'\n') + 1;
        lines.append(messageLines > 1 ? u"… (%1 lines in all)"_s.arg(messageLines)
                                      : u"… (%1 characters in all)"_s.arg(message.size()));
    }
    if (!cut && !brokenInWord) {
        // QMessageBox wraps it at the same width.
        setText(message);
        return;
    }
    setText(lines.join(u'\n'));
    setDetailedText(message);
}
