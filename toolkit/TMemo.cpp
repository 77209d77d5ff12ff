#include "TMemo.h"

using namespace Qt::StringLiterals;

TMemo::TMemo(QObject* owner)
    : QPlainTextEdit(qobject_cast<QWidget*>(owner))
    , Lines(&m_lines)
{
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_refreshing)
            m_heldText = fromDisplayText(toPlainText());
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

void TMemo::refreshDisplay()
{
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
