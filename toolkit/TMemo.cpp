// SPDX-License-Identifier: MIT
#include "TMemo.h"

#include "WrapChoice.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

using namespace Qt::StringLiterals;

const QEvent::Type TMemo::refreshEvent = QEvent::Type(QEvent::registerEventType());

TMemo::TMemo(QObject* owner)
    : QPlainTextEdit(qobject_cast<QWidget*>(owner))
    , Lines(&m_lines)
{
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_refreshing) {
            m_edited = true;
            emit editedByUser();
        }
    });
}

AnsiString TMemo::heldText() const
{
    return m_edited ? fromDisplayText(documentText()) : m_heldText;
}

void TMemo::holdText(const AnsiString& text)
{
    m_heldText = text;
    m_edited = false;
    if (!m_refreshScheduled) {
        m_refreshScheduled = true;
        // Behind everything else that this turn of the loop has queued, such as the server's call
        // for its next datagrams: under a flood, every other turn shows the text, and the turns
        // between leave room for timers (the event loop serves timers at most every other turn
        // while queued events keep coming).
        QCoreApplication::postEvent(this, new QEvent(refreshEvent), Qt::LowEventPriority);
    }
}

QString TMemo::displayText(const AnsiString& text)
{
    QString shown = toDisplayText(text);
    shown.replace(u"\r\n"_s, u"\n"_s);
    shown.replace(u'\r', u'\n');
    shown.replace(QChar(u'\0'), QChar::ReplacementCharacter);
    return shown;
}

bool TMemo::event(QEvent* event)
{
    if (event->type() == refreshEvent) {
        refreshDisplay();
        return true;
    }
    refreshBeforeInput(event);
    return QPlainTextEdit::event(event);
}

bool TMemo::viewportEvent(QEvent* event)
{
    refreshBeforeInput(event);
    return QPlainTextEdit::viewportEvent(event);
}

void TMemo::refreshBeforeInput(const QEvent* event)
{
    if (!m_refreshScheduled)
        return;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::Wheel:
        refreshDisplay();
        break;
    default:
        break;
    }
}

void TMemo::refreshDisplay()
{
    if (!m_refreshScheduled)
        return;
    m_refreshScheduled = false;
    const QString shown = displayText(m_heldText);
    showText(shown);
    emit heldTextShown(shown);
}

void TMemo::showText(const QString& text)
{
    // What setPlainText does, less its second pass over the text: it inserts the text and then
    // applies the insertion format to all of it, and a long paragraph is laid out once for the
    // cursor between the two and again after. Inserting with the format lays it out once.
    m_refreshing = true;
    QTextDocument* shown = document();
    const QTextCharFormat format = textCursor().charFormat();
    shown->setUndoRedoEnabled(false);
    // The caret ends at the start; where it is there already, it stays there, so that a screen
    // reader hears of no caret move (two moves per new text kept Orca's queue too long under a
    // flood for it to speak). Text inserted at the caret would carry it, or the anchor of a caret
    // kept in place, to the text's end: the old text's first character stays until the new text
    // is in after it.
    QTextCursor caret = textCursor();
    const bool caretStays = caret.position() == 0 && caret.anchor() == 0 && !shown->isEmpty();
    if (caretStays) {
        caret.setKeepPositionOnInsert(true);
        setTextCursor(caret);
    }
    QTextCursor replacing(shown);
    replacing.beginEditBlock();
    replacing.setPosition(caretStays ? 1 : 0);
    replacing.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    replacing.removeSelectedText();
    // The document holds one character at most here, so a change of the wrap mode, or of the
    // width when the scroll bar comes, lays nothing out again. A text that is sure to need the
    // scroll bar gets it before it is laid out, rather than being laid out again for it once the
    // bar has come.
    const Qt::ScrollBarPolicy scrollBarPolicy = verticalScrollBarPolicy();
    const bool scrollBarFirst = scrollBarPolicy == Qt::ScrollBarAsNeeded && isVisible()
        && !verticalScrollBar()->isVisible() && !style()->styleHint(QStyle::SH_ScrollBar_Transient)
        && takesMoreLinesThanShown(text);
    if (scrollBarFirst)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWordWrapMode(wrapModeFor(text));
    // FIXME: Qt lays a 65,507-character run out in 12 to 15 ms, so under a flood of such texts a
    // 10 ms timer comes up to 24 ms late (bench/run figure 2 misses its 16 ms p99 target).
    replacing.insertText(text, format);
    if (caretStays) {
        replacing.setPosition(0);
        replacing.setPosition(1, QTextCursor::KeepAnchor);
        replacing.removeSelectedText();
    }
    replacing.endEditBlock();
    // Once it has made a paragraph's lines, Qt lets go of its shaped text, and shapes the whole
    // paragraph again to place the cursor and for every paint: for a long one, that is most of the
    // cost of showing it, and all of the cost of a scroll step. Each paragraph keeps it.
    for (QTextBlock block = shown->firstBlock(); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
    shown->setUndoRedoEnabled(true);
    shown->setModified(false);
    setTextCursor(QTextCursor(shown));
    // The text is laid out now, and the bar stays as long as the text needs it.
    if (scrollBarFirst)
        setVerticalScrollBarPolicy(scrollBarPolicy);
    m_refreshing = false;
    m_edited = false;
}

QTextOption::WrapMode TMemo::wrapModeFor(const QString& text) const
{
    return WrapChoice::wrapModeFor(text, QFontMetricsF(document()->defaultFont()), widestLineWidth());
}

bool TMemo::takesMoreLinesThanShown(const QString& text) const
{
    // A line holds about the line's width over the text's narrowest character, fewer where
    // characters are wider, more where shaping sets them closer; half again leaves room for that.
    // A misjudged text only costs the layout that it would have cost anyway: once the bar has
    // gone again, the box lays the text out at the width without it, as a stock box does.
    const QFontMetricsF metrics(document()->defaultFont());
    const qreal shownLines = viewport()->height() / metrics.lineSpacing();
    if (qreal(text.count(u'\n') + 1) > shownLines)
        return true;
    const qreal narrowest = WrapChoice::characterWidths(text, metrics, WrapChoice::measureWith(metrics)).narrowest;
    return qreal(text.size()) * narrowest / 2 > widestLineWidth() * shownLines;
}

qreal TMemo::widestLineWidth() const
{
    // With the scroll bar gone, lines get its room too; a run wider than that is broken anyway.
    int width = viewport()->width();
    if (verticalScrollBar()->isVisible() && !style()->styleHint(QStyle::SH_ScrollBar_Transient))
        width += verticalScrollBar()->width();
    return width - 2 * document()->documentMargin();
}

void TMemo::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    // Whether a run is wider than the line depends on the font, and on the style's scroll bar.
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && !m_refreshScheduled)
        setWordWrapMode(wrapModeFor(documentText()));
}

void TMemo::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    if (event->size().width() != event->oldSize().width() && !m_refreshScheduled)
        setWordWrapMode(wrapModeFor(documentText()));
}

QMimeData* TMemo::createMimeDataFromSelection() const
{
    // Copy, cut and dragging out give the text as it is shown, as plain text alone. A stock box
    // makes a rich-text fragment of the selection, twice on X11 (for the primary selection too),
    // and writes it as HTML, Markdown and ODF as well at the first read: two thirds of a second
    // for a datagram of line breaks. Its plain text turns a no-break space into a space and a line
    // separator into a line break, which is not what the box shows (docs/decisions.md). A position
    // in the document is the same index in its raw text.
    const QTextCursor selection = textCursor();
    QString text = document()->toRawText().sliced(selection.selectionStart(),
                                                  selection.selectionEnd() - selection.selectionStart());
    text.replace(QChar::ParagraphSeparator, u'\n');
    auto* plainText = new QMimeData;
    plainText->setText(text);
    return plainText;
}

QString TMemo::documentText() const
{
    // toPlainText would turn a no-break space into a space; the raw text keeps what was typed.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

QStringList TMemo::storedLines() const
{
    return displayText(heldText()).split(u'\n');
}

void TMemo::setStoredLines(const QStringList& lines)
{
    holdText(fromDisplayText(lines.join(u'\n')));
    refreshDisplay();
}
