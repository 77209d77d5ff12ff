#include "TMemo.h"

#include <QEvent>
#include <QTextDocument>

using namespace Qt::StringLiterals;

TMemo::TMemo(QObject* owner)
    : QPlainTextEdit(qobject_cast<QWidget*>(owner))
    , Lines(&m_lines)
{
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_refreshing)
            return;
        // The raw text keeps what was typed (toPlainText would turn a no-break space into a space);
        // only the document's own line separators become line breaks.
        QString typed = document()->toRawText();
        typed.replace(QChar::ParagraphSeparator, u'\n');
        typed.replace(QChar::LineSeparator, u'\n');
        m_heldText = fromDisplayText(typed);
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
    m_refreshing = true;
    setPlainText(displayText(m_heldText));
    m_refreshing = false;
}

QStringList TMemo::storedLines() const
{
    return toPlainText().split(u'\n');
}

void TMemo::setStoredLines(const QStringList& lines)
{
    m_heldText = fromDisplayText(lines.join(u'\n'));
    m_refreshing = true;
    setPlainText(displayText(m_heldText));
    m_refreshing = false;
}
