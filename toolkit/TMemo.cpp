// SPDX-License-Identifier: MIT
#include "TMemo.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QResizeEvent>
#include <QScopedValueRollback>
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
    const QScopedValueRollback refreshing(m_refreshing, true);
    // The text is measured once, for its wrap mode and for the scroll bar's guess.
    const WrapChoice::Choice wrap = wrapChoiceFor(text);
    // A new text shows from its start, with the caret there: a screen reader hears of the caret's
    // move where it was elsewhere, and of nothing where it was there already (docs/decisions.md).
    setTextCursor(caretAtStart());
    ScrollBarBeforeLayout scrollBar(*this);
    replaceDocumentText(text, [&] {
        // The document is empty here, so neither of these lays anything out.
        // A text sure to need the bar is laid out once, at its final width (docs/decisions.md).
        scrollBar.bringIf(takesMoreLinesThanShown(text, wrap.narrowestCharacter));
        setWordWrapMode(wrap.mode);
    });
    // The caret the user types with, at the same place: typing carries it along.
    setTextCursor(QTextCursor(document()));
    m_edited = false;
}

QTextCursor TMemo::caretAtStart() const
{
    // Text inserted at a caret carries its position along, unless the caret keeps it, as this one
    // does while a new text goes in.
    QTextCursor caret(document());
    caret.setKeepPositionOnInsert(true);
    return caret;
}

TMemo::ScrollBarBeforeLayout::ScrollBarBeforeLayout(TMemo& memo)
    : m_memo(memo)
    , m_policy(memo.verticalScrollBarPolicy())
{
}

void TMemo::ScrollBarBeforeLayout::bringIf(bool textTakesMoreLinesThanShown)
{
    m_brought = m_policy == Qt::ScrollBarAsNeeded && m_memo.isVisible() && !m_memo.verticalScrollBar()->isVisible()
        && !m_memo.style()->styleHint(QStyle::SH_ScrollBar_Transient) && textTakesMoreLinesThanShown;
    if (m_brought)
        m_memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

TMemo::ScrollBarBeforeLayout::~ScrollBarBeforeLayout()
{
    // The text is laid out now, and the bar stays as long as the text needs it.
    if (m_brought)
        m_memo.setVerticalScrollBarPolicy(m_policy);
}

void TMemo::replaceDocumentText(const QString& text, const std::function<void()>& beforeLayout)
{
    // What setPlainText does, less its second pass over the text: it inserts the text and then
    // applies the insertion format to all of it, and a long paragraph is laid out once for the
    // cursor between the two and again after. Inserting with the format lays it out once.
    QTextDocument* shown = document();
    const QTextCharFormat format = textCursor().charFormat();
    shown->setUndoRedoEnabled(false);
    QTextCursor replacing(shown);
    replacing.beginEditBlock();
    // Every block at once: removed through a cursor, the old text's lines go one by one.
    shown->clear();
    beforeLayout();
    // Text inserted at the caret carries its anchor to the text's end: a selection of all of it.
    // A stand-in character carries it instead, the caret is set back at the start before the box
    // has seen the edit, and the text goes in after the stand-in, which then goes.
    replacing.insertText(u" "_s);
    setTextCursor(caretAtStart());
    replacing.insertText(text, format);
    // Before the layout, which the end of the edit makes: a paragraph laid out with the cache off
    // drops its shaped text, and is shaped again for the cursor and for every paint.
    cacheLayouts();
    replacing.setPosition(0);
    replacing.setPosition(1, QTextCursor::KeepAnchor);
    replacing.removeSelectedText();
    replacing.endEditBlock();
    shown->setUndoRedoEnabled(true);
    shown->setModified(false);
}

void TMemo::cacheLayouts()
{
    // A shorter paragraph is shaped again for a paint in microseconds, as in a stock box; keeping
    // the shaped text of each of a text's thousands of short lines costs more than it saves.
    constexpr int longParagraph = 1000;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        if (block.length() > longParagraph)
            block.layout()->setCacheEnabled(true);
    }
}

WrapChoice::Choice TMemo::wrapChoiceFor(const QString& text) const
{
    return WrapChoice::choose(text, QFontMetricsF(document()->defaultFont()), widestLineWidth());
}

bool TMemo::takesMoreLinesThanShown(const QString& text, qreal narrowestCharacter) const
{
    // A line holds about the line's width over the text's narrowest character, fewer where
    // characters are wider, more where shaping sets them closer; half again leaves room for that.
    // A misjudged text only costs the layout that it would have cost anyway: once the bar has
    // gone again, the box lays the text out at the width without it, as a stock box does.
    const qreal shownLines = viewport()->height() / QFontMetricsF(document()->defaultFont()).lineSpacing();
    if (qreal(text.count(u'\n') + 1) > shownLines)
        return true;
    return qreal(text.size()) * narrowestCharacter / 2 > widestLineWidth() * shownLines;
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
        setWordWrapMode(wrapChoiceFor(documentText()).mode);
}

void TMemo::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    if (event->size().width() != event->oldSize().width() && !m_refreshScheduled)
        setWordWrapMode(wrapChoiceFor(documentText()).mode);
}

QMimeData* TMemo::createMimeDataFromSelection() const
{
    // Copy, cut and dragging out give the text as it is shown, as plain text alone (docs/decisions.md,
    // "Copy, cut and drag out of the text box give the plain text shown"). A position in the
    // document is the same index in its raw text.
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
