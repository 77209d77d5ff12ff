#include "TMemo.h"

#include <QEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

TMemo::TMemo(QObject* owner)
    : QPlainTextEdit(qobject_cast<QWidget*>(owner))
    , Lines(&m_lines)
{
    setTabChangesFocus(true);
    // Dragging the slider moves over the whole text, which must then be laid out as a whole.
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, &TMemo::joinRuns);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_refreshing)
            return;
        m_heldText = fromDisplayText(joinedText());
    });
}

void TMemo::holdText(const AnsiString& text)
{
    m_heldText = text;
    if (!m_refreshScheduled) {
        m_refreshScheduled = true;
        QMetaObject::invokeMethod(this, &TMemo::refreshDisplay, Qt::QueuedConnection);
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
    if (!m_refreshScheduled && !m_runsCut && !m_rough)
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
        joinRuns();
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
    const QString text = displayText(m_heldText);
    if (!showBeginning(text))
        showText(text, true);
}

bool TMemo::showBeginning(const QString& text)
{
    // A long text fills far more lines than the box shows, and laying all of them out is most of
    // the cost of showing it. Only its beginning is laid out exactly here: the lines of the view
    // and more. The rest goes in below, in rough blocks that nobody sees, until the user scrolls
    // or touches the box, which then turns plain. The scroll bar looks the same either way: over
    // so many lines its slider has its least length, at the top.
    if (text.size() < lazyTextSize)
        return false;
    qsizetype prefixEnd = lazyPrefixSize;
    if (text.at(prefixEnd - 1).isHighSurrogate())
        --prefixEnd;
    const QString prefix = text.first(prefixEnd);
    const qsizetype openStart = prefix.lastIndexOf(u'\n') + 1;
    const qreal width = lineWidth(true);

    // Long runs are cut at their line starts as ever; a run that the beginning ends in is cut as
    // far as it goes, and each cut starts a line of the whole text. Of what follows the paragraph's
    // last cut, the lines before the last two end a word or more before the beginning does, and so
    // are those of the whole paragraph too.
    QList<qsizetype> cuts = runLineStarts(prefix, width);
    const qsizetype lastCut = cuts.isEmpty() ? 0 : cuts.last();
    const qsizetype segmentStart = std::max(openStart, lastCut);
    qsizetype roughStart = segmentStart;
    if (prefixEnd > segmentStart) {
        QTextLayout layout(prefix.sliced(segmentStart), document()->defaultFont());
        layout.setTextOption(document()->defaultTextOption());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(width);
        layout.endLayout();
        if (layout.lineCount() >= 3)
            roughStart = segmentStart + layout.lineAt(layout.lineCount() - 2).textStart();
    }
    if (roughStart == 0)
        return false;
    while (!cuts.isEmpty() && cuts.last() >= roughStart)
        cuts.removeLast();
    const qsizetype exactCuts = cuts.size();
    const bool roughStartIsCut = roughStart > openStart;
    if (roughStartIsCut)
        cuts.append(roughStart);

    // Rough blocks are small, so that the few that the scroll bar lays out cost little. Their own
    // line breaks become line separators, which the text that is held reads back as line breaks.
    QString shown = text;
    for (qsizetype at = roughStart; at < shown.size(); ++at) {
        if (shown.at(at) == u'\n')
            shown[at] = QChar::LineSeparator;
    }
    for (qsizetype at = roughStart + roughBlockSize; at < shown.size(); at += roughBlockSize) {
        if (shown.at(at).isLowSurrogate())
            ++at;
        cuts.append(at);
    }
    insertText(shown, cuts);

    // The view must hold exact lines only, and enough of them for the slider to have its least
    // length whatever the rest holds; when the estimate behind that fails, the whole is shown.
    // The slider's track is no longer than the view is high; the slider has its least length
    // once the lines outnumber the lines in view by the track's length over that least length.
    const QTextBlock firstRough = document()->findBlock(int(roughStart + exactCuts + (roughStartIsCut ? 1 : 0)));
    const qreal viewHeight = viewport()->height();
    const int sliderMin =
        std::max(1, style()->pixelMetric(QStyle::PM_ScrollBarSliderMin, nullptr, verticalScrollBar()));
    const int lineSpacing = std::max(1, fontMetrics().lineSpacing());
    const qreal linesNeeded = (viewHeight / lineSpacing + 1) * viewHeight / sliderMin;
    qreal y = 0;
    int exactLines = 0;
    for (QTextBlock block = document()->firstBlock(); block.isValid() && block != firstRough; block = block.next()) {
        y += document()->documentLayout()->blockBoundingRect(block).height();
        exactLines += block.layout()->lineCount();
        if (y >= viewHeight + lineSpacing && exactLines >= linesNeeded) {
            m_rough = true;
            return true;
        }
    }
    return false;
}

qreal TMemo::lineWidth(bool withScrollBar) const
{
    int width = viewport()->width();
    if (withScrollBar && !verticalScrollBar()->isVisible() && !style()->styleHint(QStyle::SH_ScrollBar_Transient))
        width -= verticalScrollBar()->sizeHint().width();
    return width - 2 * document()->documentMargin();
}

QList<qsizetype> TMemo::runLineStarts(const QString& text, qreal width) const
{
    // Where wrapping finds no place to break, it breaks the run anywhere, one line at a time, but
    // looks for a place again from each line's start to the run's end: over an unbroken run of
    // tens of thousands of characters that takes half a second. A run wider than the line starts a
    // line of its own and is broken anywhere, so laying it out alone with WrapAnywhere, which is
    // linear, tells where its lines start.
    QList<qsizetype> starts;
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAnywhere);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype runStart = 0;
    for (qsizetype next = breaks.toNextBoundary(); next >= 0; runStart = next, next = breaks.toNextBoundary()) {
        // A line break ends the run that it follows.
        const qsizetype runEnd = text.at(next - 1) == u'\n' ? next - 1 : next;
        if (runEnd - runStart < minimumCutRun)
            continue;
        const QString run = text.mid(runStart, runEnd - runStart);
        QTextLayout layout(run, document()->defaultFont());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(width);
        layout.endLayout();
        if (layout.lineCount() < 2)
            continue;
        if (runStart > 0 && text.at(runStart - 1) != u'\n')
            starts.append(runStart);
        for (int i = 1; i < layout.lineCount(); ++i)
            starts.append(runStart + layout.lineAt(i).textStart());
    }
    return starts;
}

void TMemo::showText(const QString& text, bool cutRuns)
{
    // A run worth cutting fills more lines than the box shows, so the scroll bar will be there.
    const bool cut = cutRuns && text.size() >= minimumCutRun;
    insertText(text, cut ? runLineStarts(text, lineWidth(true)) : QList<qsizetype>());
}

void TMemo::insertText(const QString& text, const QList<qsizetype>& cuts)
{
    // What setPlainText does, less its second pass over the text: it inserts the text and then
    // applies the insertion format to all of it, and a long paragraph is laid out once for the
    // cursor between the two and again after. Inserting with the format lays it out once.
    m_refreshing = true;
    QTextDocument* shown = document();
    const QTextCharFormat format = textCursor().charFormat();
    shown->setUndoRedoEnabled(false);
    QTextCursor replacing(shown);
    replacing.beginEditBlock();
    replacing.select(QTextCursor::Document);
    if (cuts.isEmpty()) {
        replacing.insertText(text, format);
    } else {
        QString cut;
        cut.reserve(text.size() + cuts.size());
        qsizetype from = 0;
        for (const qsizetype at : std::as_const(cuts)) {
            cut.append(QStringView(text).sliced(from, at - from));
            cut.append(u'\n');
            from = at;
        }
        cut.append(QStringView(text).sliced(from));
        replacing.insertText(cut, format);
    }
    replacing.endEditBlock();
    // Each block that a cut began continues the line before it; none other does.
    shown->firstBlock().setUserState(-1);
    if (!cuts.isEmpty()) {
        qsizetype cutIndex = 0;
        for (QTextBlock block = shown->firstBlock().next(); block.isValid(); block = block.next()) {
            // Each cut before this block added one separator, and so does a cut at its start.
            const qsizetype at = block.position() - cutIndex - 1;
            const bool continues = cutIndex < cuts.size() && cuts[cutIndex] == at;
            block.setUserState(continues ? continuationState : -1);
            cutIndex += continues;
        }
    }
    shown->setUndoRedoEnabled(true);
    shown->setModified(false);
    setTextCursor(QTextCursor(shown));
    m_refreshing = false;
    m_runsCut = !cuts.isEmpty();
    m_rough = false;
    m_cutWidth = lineWidth(true);
}

QString TMemo::joinedText() const
{
    QString text;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        if (block != document()->firstBlock() && block.userState() != continuationState)
            text.append(u'\n');
        text.append(block.text());
    }
    // The raw text keeps what was typed (toPlainText would turn a no-break space into a space);
    // only the document's own line separators become line breaks.
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

qsizetype TMemo::joinedPosition(int position) const
{
    qsizetype cutsBefore = 0;
    for (QTextBlock block = document()->firstBlock().next(); block.isValid() && block.position() <= position;
         block = block.next())
        cutsBefore += block.userState() == continuationState;
    return position - cutsBefore;
}

void TMemo::joinRuns()
{
    if (!m_runsCut && !m_rough)
        return;
    // The user is about to touch the text or scroll it: from here on the box is a plain one, and
    // every edit and every scroll lays out and behaves as it would there. This costs what the
    // plain box pays for each new text, once.
    const qsizetype anchor = joinedPosition(textCursor().anchor());
    const qsizetype position = joinedPosition(textCursor().position());
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    // The stock way, which lays the rejoined paragraphs out at once, so that the input that follows
    // finds the lines, and the scroll bar, as they will be.
    m_refreshing = true;
    setPlainText(joinedText());
    m_refreshing = false;
    m_runsCut = false;
    m_rough = false;
    QTextCursor cursor(document());
    cursor.setPosition(int(anchor));
    cursor.setPosition(int(position), QTextCursor::KeepAnchor);
    m_refreshing = true;
    setTextCursor(cursor);
    m_refreshing = false;
    // The scroll bar counts lines, and a cut run had one block for each line.
    verticalScrollBar()->setValue(top);
    horizontalScrollBar()->setValue(left);
}

void TMemo::scrollContentsBy(int dx, int dy)
{
    // The view is leaving the lines that were laid out for it. The plain box takes over, at the
    // scroll bar's value, which is where the scroll was going.
    if ((m_rough || m_runsCut) && !m_refreshing) {
        joinRuns();
        return;
    }
    QPlainTextEdit::scrollContentsBy(dx, dy);
}

void TMemo::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // Cuts made for another width would show as line breaks; the held text is what is shown.
    if (m_runsCut && !m_refreshScheduled && lineWidth(false) != m_cutWidth) {
        m_refreshScheduled = true;
        QMetaObject::invokeMethod(this, &TMemo::refreshDisplay, Qt::QueuedConnection);
    }
}

QStringList TMemo::storedLines() const
{
    return joinedText().split(u'\n');
}

void TMemo::setStoredLines(const QStringList& lines)
{
    m_heldText = fromDisplayText(lines.join(u'\n'));
    showText(displayText(m_heldText), false);
}
