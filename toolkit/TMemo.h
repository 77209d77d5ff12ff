#pragma once

#include "AnsiString.h"
#include "TStrings.h"

#include <QPlainTextEdit>
#include <QStringList>

// A multi-line text box. It holds exactly the bytes last assigned to it (or what the user typed),
// and brings the screen up to date once per turn of the event loop, however often it is assigned,
// and before any input of the user, who so always edits the text that is held.
class TMemo : public QPlainTextEdit {
    Q_OBJECT
    Q_PROPERTY(QStringList Lines READ storedLines WRITE setStoredLines)

public:
    Q_INVOKABLE explicit TMemo(QObject* owner);

    TStrings* const Lines;

    AnsiString heldText() const { return m_heldText; }
    void holdText(const AnsiString& text);

    // How held bytes look on screen: decoded, with every line break shown as a new line.
    static QString displayText(const AnsiString& text);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void refreshBeforeInput(const QEvent* event);
    QStringList storedLines() const;
    void setStoredLines(const QStringList& lines);
    void refreshDisplay();

    TStrings m_lines{*this};
    AnsiString m_heldText;
    bool m_refreshScheduled = false;
    bool m_refreshing = false;
};
