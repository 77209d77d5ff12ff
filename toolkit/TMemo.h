// SPDX-License-Identifier: MIT
#pragma once

#include "AnsiString.h"
#include "TStrings.h"
#include "WrapChoice.h"

#include <QPlainTextEdit>
#include <QStringList>

#include <functional>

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
    // The steps of showing a text, in their order; why each is there: docs/decisions.md.
    void showText(const QString& text);
    QTextCursor caretAtStart() const;
    void replaceDocumentText(const QString& text, const std::function<void()>& beforeLayout);
    void cacheLayouts();
    WrapChoice::Choice wrapChoiceFor(const QString& text) const;
    bool takesMoreLinesThanShown(const QString& text, qreal narrowestCharacter) const;
    qreal widestLineWidth() const;
    QString documentText() const;
    QStringList storedLines() const;
    void setStoredLines(const QStringList& lines);

    // Brings the scroll bar before the text is laid out, when asked to, and gives the box its own
    // policy back once the text is laid out.
    class ScrollBarBeforeLayout {
    public:
        explicit ScrollBarBeforeLayout(TMemo& memo);
        ~ScrollBarBeforeLayout();
        ScrollBarBeforeLayout(const ScrollBarBeforeLayout&) = delete;
        ScrollBarBeforeLayout& operator=(const ScrollBarBeforeLayout&) = delete;
        void bringIf(bool textTakesMoreLinesThanShown);

    private:
        TMemo& m_memo;
        const Qt::ScrollBarPolicy m_policy;
        bool m_brought = false;
    };

    static const QEvent::Type refreshEvent;

    TStrings m_lines{*this};
    AnsiString m_heldText;
    // The user has edited the text since it was last assigned: the document holds it.
    bool m_edited = false;
    bool m_refreshScheduled = false;
    bool m_refreshing = false;
};
