#pragma once

#include "AnsiString.h"
#include "TStrings.h"

#include <QPlainTextEdit>
#include <QStringList>

// A multi-line text box. It holds exactly the bytes last assigned to it (or what the user typed),
// and brings the screen up to date once per turn of the event loop, however often it is assigned,
// and before any input of the user, who so always edits the text that is held. It shows what a
// plain QPlainTextEdit shows, but a long text may sit in blocks of its own making until the user
// touches the box: read the text through Lines, not through the document.
class TMemo : public QPlainTextEdit {
    Q_OBJECT
    Q_PROPERTY(QStringList Lines READ storedLines WRITE setStoredLines)
    Q_PROPERTY(QString AccessibleName READ accessibleName WRITE setAccessibleName)
    Q_PROPERTY(QString AccessibleDescription READ accessibleDescription WRITE setAccessibleDescription)

public:
    Q_INVOKABLE explicit TMemo(QObject* owner);

    TStrings* const Lines;

    AnsiString heldText() const { return m_heldText; }
    void holdText(const AnsiString& text);

    // How held bytes look on screen: decoded, with every line break shown as a new line.
    static QString displayText(const AnsiString& text);

    // The text on the screen, whatever blocks the document holds it in.
    QString shownText() const { return joinedText(); }

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void refreshBeforeInput(const QEvent* event);
    QStringList storedLines() const;
    void setStoredLines(const QStringList& lines);
    void refreshDisplay();
    void showText(const QString& text, bool cutRuns);
    bool showBeginning(const QString& text);
    void insertText(const QString& text, const QList<qsizetype>& cuts);
    qreal lineWidth(bool withScrollBar) const;
    QList<qsizetype> runLineStarts(const QString& text, qreal width) const;
    QString joinedText() const;
    qsizetype joinedPosition(int position) const;
    void joinRuns();

    // Runs shorter than this cost little to wrap, and are never cut.
    static constexpr qsizetype minimumCutRun = 256;
    static constexpr int continuationState = 1;
    // Texts this long show their beginning first; it is this long, and the rough rest comes in
    // blocks of this size.
    static constexpr qsizetype lazyTextSize = 8192;
    static constexpr qsizetype lazyPrefixSize = 2048;
    static constexpr qsizetype roughBlockSize = 1024;

    TStrings m_lines{*this};
    AnsiString m_heldText;
    bool m_refreshScheduled = false;
    bool m_refreshing = false;
    bool m_runsCut = false;
    // Only the beginning is laid out exactly; the rest waits in rough blocks below the view.
    bool m_rough = false;
    qreal m_cutWidth = 0;
};
