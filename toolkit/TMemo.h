// SPDX-License-Identifier: MIT
#pragma once

#include "AnsiString.h"
#include "TStrings.h"

#include <QPlainTextEdit>
#include <QStringList>

// A multi-line text box. It holds exactly the bytes last assigned to it (or what the user typed),
// and brings the screen up to date once per turn of the event loop, however often it is assigned,
// and before any input of the user, who so always edits the text that is held. Its document holds
// the text on the screen, one block per line, as a plain QPlainTextEdit's does.
class TMemo : public QPlainTextEdit {
    Q_OBJECT
    Q_PROPERTY(QStringList Lines READ storedLines WRITE setStoredLines)
    Q_PROPERTY(QString AccessibleName READ accessibleName WRITE setAccessibleName)
    Q_PROPERTY(QString AccessibleDescription READ accessibleDescription WRITE setAccessibleDescription)

public:
    Q_INVOKABLE explicit TMemo(QObject* owner);

    TStrings* const Lines;

    AnsiString heldText() const;
    void holdText(const AnsiString& text);
    // The screen is being brought to a newly held text: a change of the document now is not the user's.
    bool isShowingHeldText() const { return m_refreshing; }

    // How held bytes look on screen: decoded, with every line break shown as a new line.
    static QString displayText(const AnsiString& text);

signals:
    // The screen shows a newly held text now, as this.
    void heldTextShown(const QString& shown);
    // The user has changed the text on the screen.
    void editedByUser();

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void refreshBeforeInput(const QEvent* event);
    void refreshDisplay();
    void showText(const QString& text);
    QTextOption::WrapMode wrapModeFor(const QString& text) const;
    bool takesMoreLinesThanShown(const QString& text) const;
    qreal widestLineWidth() const;
    QString documentText() const;
    QStringList storedLines() const;
    void setStoredLines(const QStringList& lines);

    static const QEvent::Type refreshEvent;

    TStrings m_lines{*this};
    AnsiString m_heldText;
    // The user has edited the text since it was last assigned: the document holds it.
    bool m_edited = false;
    bool m_refreshScheduled = false;
    bool m_refreshing = false;
};
