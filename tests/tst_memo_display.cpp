// SPDX-License-Identifier: MIT
#include "TApplication.h"
#include "TestNetwork.h"
#include "TMemo.h"
#include "Typing.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QWheelEvent>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// The lines that a box shows, as their texts, from the layout of each of its blocks.
QStringList shownLines(QPlainTextEdit& box)
{
    QStringList lines;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        // A block is laid out when it is first needed; these checks need all of them.
        box.document()->documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines.append(block.text().mid(line.textStart(), line.textLength()));
        }
    }
    return lines;
}

// Turns the mouse wheel over the box, as the user would, by the given number of notches down.
void wheel(QPlainTextEdit& box, int notches)
{
    const QPointF at(box.viewport()->width() / 2.0, box.viewport()->height() / 2.0);
    QWheelEvent event(at, box.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box.viewport(), &event);
}

QByteArray repeated(const QByteArray& piece, qsizetype size)
{
    QByteArray text;
    while (text.size() < size)
        text += piece;
    text.truncate(size);
    return text;
}

QByteArray repeated(const QString& piece, qsizetype size)
{
    return repeated(piece.toUtf8(), size);
}

// Shows the memo on its own, at the size the window's layout gives it; whether it was shown.
bool showAtStoredSize(TMemo& memo)
{
    memo.resize(185, 89);
    memo.show();
    return QTest::qWaitForWindowExposed(&memo);
}

const QString words = u"the quick brown fox jumps over a lazy dog "_s;
constexpr qsizetype largestDatagram = 65507;

// Input that the box may get in the same turn as a new text.
enum class Input { InputMethod, Drop, MousePress, Wheel, DragEnter, ContextMenu };

// The box, noting the text that a context menu would act on instead of opening it (a menu's own
// loop would run the pending refresh before anything could look).
class MenuNotingMemo : public TMemo {
public:
    MenuNotingMemo()
        : TMemo(nullptr)
    {
    }

    QString textAtMenu;

protected:
    void contextMenuEvent(QContextMenuEvent*) override { textAtMenu = toPlainText(); }
};

// What the user changes after the text is shown, in both boxes alike.
enum class Change { None, LargerFont, Wider, Narrower };

// Counts the times that the box's viewport changes size while the box's text is laid out: each
// one lays that text out again, at the new width.
class LaidOutTextResizes : public QObject {
public:
    explicit LaidOutTextResizes(QPlainTextEdit& box)
        : m_box(box)
    {
        box.viewport()->installEventFilter(this);
    }

    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QTextBlock first = m_box.document()->firstBlock();
        if (event->type() == QEvent::Resize && !first.text().isEmpty() && first.layout()->lineCount() > 0)
            ++count;
        return false;
    }

private:
    QPlainTextEdit& m_box;
};

} // namespace

Q_DECLARE_METATYPE(Change)

// The memo shows what a stock QPlainTextEdit of its size and font shows for the same text, its
// document holds that text, and every reader gets it; the one difference is the wrap mode that it
// takes for a text with a run wider than the box.
class MemoDisplayTest : public QObject {
    Q_OBJECT

    TApplication m_application;

private slots:
    void showsWhatStockBoxShows_data();
    void showsWhatStockBoxShows();
    void readersGetTextShown_data();
    void readersGetTextShown();
    void wrapsAnywhereOnlyForRunWiderThanBox_data();
    void wrapsAnywhereOnlyForRunWiderThanBox();
    void replacedTextStartsAtTopWithNothingToUndo();
    void overflowingTextGetsScrollBarBeforeLayout_data();
    void overflowingTextGetsScrollBarBeforeLayout();
    void userEditsAsInStockBox_data();
    void userEditsAsInStockBox();
    void copyGivesPlainTextShown_data();
    void copyGivesPlainTextShown();
    void inputInTurnOfNewTextLandsInIt_data();
    void inputInTurnOfNewTextLandsInIt();
    void lineWidthHasRoomOfScrollBar();

    // What the memo holds, against what it shows, between two refreshes.
    void userEditsWhatIsHeld_data();
    void userEditsWhatIsHeld();
    void assignmentsInOneTurnRefreshScreenOnce();
};

void MemoDisplayTest::showsWhatStockBoxShows_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("wrapsAnywhere");
    QTest::addColumn<bool>("wrapsAnywhereAfterChange");

    const QSize stored(185, 89);
    const QSize tall(185, 600);
    const QSize wide(600, 89);
    const QByteArray run(10000, 'x');
    QTest::newRow("short") << stored << "Memo1"_ba << Change::None << false << false;
    QTest::newRow("words") << stored << repeated(words, 10000) << Change::None << false << false;
    QTest::newRow("lines") << stored << repeated("line of a log\n"_ba, 10000) << Change::None << false << false;
    QTest::newRow("CR LF lines") << stored << repeated("line of a log\r\n"_ba, 10000) << Change::None << false << false;
    QTest::newRow("unbroken run") << stored << run << Change::None << true << true;
    QTest::newRow("run inside words") << stored << words.toUtf8() + run + " " + words.toUtf8() << Change::None << true
                                      << true;
    QTest::newRow("NUL and bytes not UTF-8") << stored << "a\0b\xff\xc3 c\r\nd"_ba << Change::None << false << false;
    QTest::newRow("words, tall box") << tall << repeated(words, 1000) << Change::None << false << false;
    QTest::newRow("run, tall box") << tall << QByteArray(1000, 'x') << Change::None << true << true;
    QTest::newRow("words, wide box") << wide << repeated(words, 10000) << Change::None << false << false;
    QTest::newRow("run, wide box") << wide << run << Change::None << true << true;
    QTest::newRow("words, then a larger font")
        << stored << repeated(words, 10000) << Change::LargerFont << false << false;
    QTest::newRow("word, then a font too large for it")
        << stored << "Memo1"_ba + QByteArray(15, 'x') << Change::LargerFont << false << true;
    QTest::newRow("run, then a larger font") << stored << run << Change::LargerFont << true << true;
    QTest::newRow("words, then wider") << stored << repeated(words, 10000) << Change::Wider << false << false;
    QTest::newRow("short run, then wide enough for it")
        << stored << QByteArray(60, 'x') << Change::Wider << true << false;
    QTest::newRow("long word, then too narrow for it")
        << wide << QByteArray(60, 'x') + " end" << Change::Narrower << false << true;
    QTest::newRow("Arabic") << stored << repeated(u"مرحبا بالعالم، هذه رسالة "_s, 6000) << Change::None << false
                            << false;
    QTest::newRow("Hebrew") << stored << repeated(u"שלום עולם, זו הודעה "_s, 6000) << Change::None << false << false;
    QTest::newRow("Arabic run") << stored << repeated(u"سلام"_s, 4000) << Change::None << true << true;
    QTest::newRow("combining marks") << stored << repeated(u"e\u0301te\u0301 na\u0308i\u0308ve "_s, 6000)
                                     << Change::None << false << false;
    QTest::newRow("letter and 10,000 combining marks")
        << stored << u"a"_s.toUtf8() + repeated(u"\u0301"_s, 20000) << Change::None << false << false;
    QTest::newRow("combining marks alone") << stored << repeated(u"\u0301"_s, 20000) << Change::None << false << false;
    QTest::newRow("enclosing marks") << stored << u"a"_s.toUtf8() + repeated(u"\u20dd"_s, 3000) << Change::None << false
                                     << false;
    QTest::newRow("Hebrew with niqqud, run") << stored << repeated(u"שָׁלוֹם"_s, 4000) << Change::None << true << true;
}

void MemoDisplayTest::showsWhatStockBoxShows()
{
    QFETCH(QSize, size);
    QFETCH(QByteArray, text);
    QFETCH(Change, change);
    QFETCH(bool, wrapsAnywhere);
    QFETCH(bool, wrapsAnywhereAfterChange);

    QWidget window;
    window.resize(2 * size.width() + 30, size.height() + 20);
    TMemo memo(&window);
    memo.setGeometry(QRect(QPoint(10, 10), size));
    QPlainTextEdit stock(&window);
    stock.setGeometry(QRect(QPoint(size.width() + 20, 10), size));
    stock.setFont(memo.font());
    // The one documented difference: the box wraps a text with a run wider than it anywhere.
    stock.setWordWrapMode(wrapsAnywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A blinking caret in one box and not the other is no difference of the display.
    memo.setFocusPolicy(Qt::NoFocus);
    stock.setFocusPolicy(Qt::NoFocus);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Twice: the second time the scroll bar that the first text brought is already there.
    for (int round = 0; round < 2; ++round) {
        const QByteArray bytes = text + QByteArray::number(round);
        memo.holdText(bytes);
        stock.setPlainText(TMemo::displayText(bytes));
        // The same pixels, scroll bar and all.
        QTRY_COMPARE(memo.grab().toImage(), stock.grab().toImage());
        QCOMPARE(memo.heldText(), bytes);
        QCOMPARE(memo.Lines->GetText(), bytes);
        QCOMPARE(memo.toPlainText(), stock.toPlainText());
        QCOMPARE(memo.document()->blockCount(), stock.document()->blockCount());
        QCOMPARE(shownLines(memo), shownLines(stock));

        // Once scrolled, every line is that of the stock box, and so is the scroll range.
        wheel(memo, 2);
        wheel(stock, 2);
        QCOMPARE(memo.verticalScrollBar()->maximum(), stock.verticalScrollBar()->maximum());
        QCOMPARE(memo.verticalScrollBar()->value(), stock.verticalScrollBar()->value());
        QTRY_COMPARE(memo.grab().toImage(), stock.grab().toImage());
    }

    switch (change) {
    case Change::None:
        return;
    case Change::LargerFont:
        for (QWidget* box : {static_cast<QWidget*>(&memo), static_cast<QWidget*>(&stock)}) {
            QFont larger = box->font();
            larger.setPixelSize(2 * QFontInfo(larger).pixelSize());
            box->setFont(larger);
        }
        break;
    case Change::Wider:
    case Change::Narrower: {
        const int width = change == Change::Wider ? 600 : 185;
        window.resize(2 * width + 30, window.height());
        memo.resize(width, memo.height());
        stock.setGeometry(width + 20, 10, width, stock.height());
        break;
    }
    }
    // Now that the box's width or font differs, so may the wrap mode that its text takes.
    stock.setWordWrapMode(wrapsAnywhereAfterChange ? QTextOption::WrapAnywhere
                                                   : QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTRY_COMPARE(memo.grab().toImage(), stock.grab().toImage());
    QCOMPARE(memo.wordWrapMode(), stock.wordWrapMode());
    QCOMPARE(shownLines(memo), shownLines(stock));
    QCOMPARE(memo.verticalScrollBar()->maximum(), stock.verticalScrollBar()->maximum());
}

void MemoDisplayTest::readersGetTextShown_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("shown");

    const QByteArray run(largestDatagram, 'x');
    const QByteArray manyWords = repeated(words, largestDatagram);
    const QByteArray lines = repeated("line of a log\n"_ba, largestDatagram);
    const QByteArray crLfLines = repeated("line of a log\r\n"_ba, largestDatagram);
    const QByteArray runInWords = repeated(words, 20000) + QByteArray(25507, 'x') + repeated(words, 20000);
    QByteArray oddBytes = repeated("odd \0 and \xff bytes\r"_ba, largestDatagram);
    QTest::newRow("unbroken run") << run << QString::fromLatin1(run);
    QTest::newRow("words") << manyWords << QString::fromLatin1(manyWords);
    QTest::newRow("lines") << lines << QString::fromLatin1(lines);
    QTest::newRow("CR LF lines") << crLfLines << QString::fromLatin1(crLfLines).replace(u"\r\n"_s, u"\n"_s);
    QTest::newRow("run inside words") << runInWords << QString::fromLatin1(runInWords);
    QTest::newRow("NUL, bytes not UTF-8, CR")
        << oddBytes
        << QString::fromLatin1(oddBytes).replace(u'\0', u'\ufffd').replace(u'\xff', u'\ufffd').replace(u'\r', u'\n');
}

void MemoDisplayTest::readersGetTextShown()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, shown);

    TMemo memo(nullptr);
    QVERIFY(showAtStoredSize(memo));
    memo.Lines->SetText(datagram);
    QTRY_COMPARE(memo.toPlainText(), shown);
    QCOMPARE(memo.Lines->GetText(), datagram);
    QCOMPARE(memo.document()->blockCount(), shown.count(u'\n') + 1);

    // What a screen reader reads.
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&memo);
    QVERIFY(reader);
    QAccessibleTextInterface* text = reader->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), shown.size());
    QCOMPARE(text->text(0, text->characterCount()), shown);
    QCOMPARE(reader->text(QAccessible::Value), shown);

    // What select-all and copy put on the clipboard.
    memo.selectAll();
    memo.copy();
    QCOMPARE(QApplication::clipboard()->text(), shown);
}

// Which texts wrap anywhere is tst_wrap_choice's table; these rows are what the box adds to it: its
// own width, the bytes decoded and line breaks made as it shows them, and each new text choosing
// again.
void MemoDisplayTest::wrapsAnywhereOnlyForRunWiderThanBox_data()
{
    QTest::addColumn<QByteArrayList>("texts");
    QTest::addColumn<int>("wrapMode");

    const int anywhere = QTextOption::WrapAnywhere;
    const int atWords = QTextOption::WrapAtWordBoundaryOrAnywhere;
    const QByteArray run(largestDatagram, 'x');
    QTest::newRow("run just wider than the box") << QByteArrayList{QByteArray(40, 'W')} << anywhere;
    QTest::newRow("run of two-byte characters") << QByteArrayList{repeated(u"é"_s, 400)} << anywhere;
    QTest::newRow("word narrower than the box") << QByteArrayList{"Memo1"_ba + QByteArray(15, 'x')} << atWords;
    QTest::newRow("lines") << QByteArrayList{repeated("line of a log\r\n"_ba, largestDatagram)} << atWords;
    QTest::newRow("words after a run") << QByteArrayList{run, repeated(words, largestDatagram)} << atWords;
    QTest::newRow("run after words") << QByteArrayList{repeated(words, 1000), run} << anywhere;
    QTest::newRow("empty after a run") << QByteArrayList{run, ""_ba} << atWords;
}

void MemoDisplayTest::wrapsAnywhereOnlyForRunWiderThanBox()
{
    QFETCH(QByteArrayList, texts);
    QFETCH(int, wrapMode);

    TMemo memo(nullptr);
    QVERIFY(showAtStoredSize(memo));
    for (const QByteArray& text : texts) {
        memo.Lines->SetText(text);
        // The raw text, in which a no-break space is not yet a space.
        QTRY_COMPARE(memo.document()->toRawText(), TMemo::displayText(text).replace(u'\n', QChar::ParagraphSeparator));
    }
    QCOMPARE(int(memo.wordWrapMode()), wrapMode);
}

void MemoDisplayTest::replacedTextStartsAtTopWithNothingToUndo()
{
    TMemo memo(nullptr);
    QVERIFY(showAtStoredSize(memo));
    memo.setFocus();
    QTest::keyClicks(&memo, QString::fromUtf8(repeated(u"typed by the user "_s, 2000)));
    QVERIFY(memo.document()->isUndoAvailable());
    QVERIFY(memo.verticalScrollBar()->value() > 0);

    memo.holdText("from a datagram\nsecond line");
    QTRY_COMPARE(memo.toPlainText(), u"from a datagram\nsecond line"_s);
    QCOMPARE(memo.textCursor().position(), 0);
    QCOMPARE(memo.verticalScrollBar()->value(), 0);
    QVERIFY(!memo.document()->isUndoAvailable());
    QVERIFY(!memo.document()->isModified());
    QCOMPARE(memo.heldText(), "from a datagram\nsecond line");
}

void MemoDisplayTest::overflowingTextGetsScrollBarBeforeLayout_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("scrollBar");
    QTest::newRow("unbroken run") << QByteArray(largestDatagram, 'x') << true;
    QTest::newRow("words") << repeated(words, largestDatagram) << true;
    QTest::newRow("lines") << repeated("line of a log\n"_ba, 2000) << true;
    QTest::newRow("fits") << "Memo1 and two words"_ba << false;
}

void MemoDisplayTest::overflowingTextGetsScrollBarBeforeLayout()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, scrollBar);

    TMemo memo(nullptr);
    QVERIFY(showAtStoredSize(memo));
    QVERIFY(!memo.verticalScrollBar()->isVisible());
    LaidOutTextResizes resizes(memo);
    memo.holdText(text);
    QTRY_COMPARE(memo.toPlainText(), TMemo::displayText(text));
    // What the refresh queued, the scroll bar's coming among it.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(memo.verticalScrollBar()->isVisible(), scrollBar);
    // Had the bar come after the text's layout, the text would have been laid out again.
    QCOMPARE(resizes.count, 0);
    QCOMPARE(memo.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

void MemoDisplayTest::userEditsAsInStockBox_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("scrolledTo");
    QTest::newRow("run, at the top") << QByteArray(3000, 'x') << 0;
    QTest::newRow("run, scrolled") << QByteArray(3000, 'x') << 40;
    QTest::newRow("words and runs, scrolled")
        << "some words "_ba + QByteArray(2000, 'y') + " more words " + QByteArray(2000, 'z') + "\nlast line" << 100;
    QTest::newRow("words, scrolled") << repeated(words, 30000) << 60;
}

void MemoDisplayTest::userEditsAsInStockBox()
{
    QFETCH(QByteArray, text);
    QFETCH(int, scrolledTo);
    QWidget window;
    window.resize(300, 220);
    TMemo memo(&window);
    memo.setGeometry(40, 8, 185, 89);
    QPlainTextEdit stock(&window);
    stock.setGeometry(40, 108, 185, 89);
    stock.setFont(memo.font());
    // A blinking caret in one box and not the other is no difference of the display.
    memo.setFocusPolicy(Qt::NoFocus);
    stock.setFocusPolicy(Qt::NoFocus);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    memo.holdText(text);
    QTRY_COMPARE(memo.toPlainText(), TMemo::displayText(text));
    stock.setWordWrapMode(memo.wordWrapMode());
    stock.setPlainText(TMemo::displayText(text));
    memo.verticalScrollBar()->setValue(scrolledTo);
    stock.verticalScrollBar()->setValue(scrolledTo);
    QCOMPARE(memo.verticalScrollBar()->value(), stock.verticalScrollBar()->value());
    QTRY_COMPARE(memo.grab().toImage(), stock.grab().toImage());

    // A click in the middle of the box, then typing, in both boxes.
    const QPoint middle(memo.viewport()->width() / 2, memo.viewport()->height() / 2);
    for (QPlainTextEdit* box : {static_cast<QPlainTextEdit*>(&memo), &stock}) {
        QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, middle);
        QTest::keyClicks(box, u"AB"_s);
        QTest::keyClick(box, Qt::Key_Backspace);
    }
    QCOMPARE(memo.verticalScrollBar()->value(), stock.verticalScrollBar()->value());
    QCOMPARE(memo.textCursor().position(), stock.textCursor().position());
    QCOMPARE(toDisplayText(memo.heldText()), stock.toPlainText());
    QCOMPARE(memo.toPlainText(), stock.toPlainText());
    QCOMPARE(shownLines(memo), shownLines(stock));
    QTRY_COMPARE(memo.grab().toImage(), stock.grab().toImage());
}

void MemoDisplayTest::copyGivesPlainTextShown_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("from");
    // Where the selection ends, or -1 for all of the text (select-all).
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("cut");

    const QByteArray separators = u"no\u00a0break\r\nline\u2028two"_s.toUtf8();
    QTest::newRow("no-break space and line separator, all") << separators << 0 << -1 << false;
    QTest::newRow("no-break space and line separator, cut") << separators << 0 << -1 << true;
    QTest::newRow("across lines") << separators << 1 << 12 << false;
    QTest::newRow("across lines, cut") << separators << 1 << 12 << true;
    QTest::newRow("line breaks") << QByteArray(largestDatagram, '\n') << 0 << -1 << false;
    QTest::newRow("carriage returns") << QByteArray(largestDatagram, '\r') << 0 << -1 << false;
    QTest::newRow("unbroken run, middle") << QByteArray(largestDatagram, 'x') << 30000 << 30100 << false;
    QTest::newRow("words") << repeated(words, largestDatagram) << 0 << -1 << false;
    QTest::newRow("CR LF lines, middle") << repeated("line of a log\r\n"_ba, largestDatagram) << 1000 << 9000 << false;
    QTest::newRow("NUL, bytes not UTF-8, tabs") << "a\0b\xff\xc3 c\td\r\ne"_ba << 0 << -1 << false;
    QTest::newRow("combining marks") << repeated(u"e\u0301te\u0301 na\u0308i\u0308ve "_s, 6000) << 5 << 2000 << false;
}

void MemoDisplayTest::copyGivesPlainTextShown()
{
    QFETCH(QByteArray, text);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, cut);

    TMemo memo(nullptr);
    QVERIFY(showAtStoredSize(memo));
    memo.holdText(text);
    const QString shown = TMemo::displayText(text);
    QTRY_COMPARE(memo.document()->characterCount(), shown.size() + 1);
    if (to < 0)
        to = int(shown.size());
    QTextCursor selection(memo.document());
    selection.setPosition(from);
    selection.setPosition(to, QTextCursor::KeepAnchor);
    memo.setTextCursor(selection);
    if (cut)
        memo.cut();
    else
        memo.copy();

    // The slice of the text shown, in plain text alone.
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    QVERIFY(copied);
    QCOMPARE(copied->formats(), QStringList{u"text/plain"_s});
    QCOMPARE(copied->text(), shown.sliced(from, to - from));
    // Copying changes nothing that the box holds; cutting takes just the slice out.
    const QString left = cut ? QString(shown).remove(from, to - from) : shown;
    QCOMPARE(memo.document()->toRawText().replace(QChar::ParagraphSeparator, u'\n'), left);
    if (!cut)
        QCOMPARE(memo.heldText(), text);
}

// Input that comes in the same turn of the loop as a new text acts on the new text, not on the old
// one that the pending refresh would then wipe out: a drop or text from an input method lands in
// it, and a press, a wheel step, a drag coming in or a context menu meets it.
void MemoDisplayTest::inputInTurnOfNewTextLandsInIt_data()
{
    QTest::addColumn<int>("input");
    QTest::newRow("input method text") << int(Input::InputMethod);
    QTest::newRow("drop") << int(Input::Drop);
    QTest::newRow("mouse press") << int(Input::MousePress);
    QTest::newRow("wheel step") << int(Input::Wheel);
    QTest::newRow("drag coming in") << int(Input::DragEnter);
    QTest::newRow("context menu") << int(Input::ContextMenu);
}

void MemoDisplayTest::inputInTurnOfNewTextLandsInIt()
{
    QFETCH(int, input);

    MenuNotingMemo memo;
    QVERIFY(showAtStoredSize(memo));
    memo.setFocus();
    memo.holdText("old text, longer than the new one");
    QTRY_COMPARE(memo.toPlainText(), u"old text, longer than the new one"_s);
    QTextCursor atEnd(memo.document());
    atEnd.movePosition(QTextCursor::End);
    memo.setTextCursor(atEnd);

    QMimeData dropped;
    dropped.setText(u"dropped "_s);
    // Near the box's top left corner, where the new text starts.
    const QPoint at(2, 2);
    if (input == int(Input::Drop)) {
        // The drag comes in and moves over the box before the datagram.
        QDragEnterEvent enter(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo.viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo.viewport(), &move);
        QVERIFY(move.isAccepted());
    }
    memo.holdText("new text");
    // No turn of the loop between the datagram and the input.
    QByteArray expected = "new text";
    switch (Input(input)) {
    case Input::InputMethod: {
        QInputMethodEvent composed;
        composed.setCommitString(u"typed "_s);
        QApplication::sendEvent(&memo, &composed);
        expected = "typed new text";
        break;
    }
    case Input::Drop: {
        QDropEvent release(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo.viewport(), &release);
        QVERIFY(release.isAccepted());
        expected = "dropped new text";
        break;
    }
    case Input::MousePress: {
        QMouseEvent press(QEvent::MouseButtonPress, at, memo.viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo.viewport(), &press);
        break;
    }
    case Input::Wheel:
        wheel(memo, 1);
        break;
    case Input::DragEnter: {
        QDragEnterEvent enter(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo.viewport(), &enter);
        break;
    }
    case Input::ContextMenu: {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, memo.viewport()->mapToGlobal(at));
        QApplication::sendEvent(memo.viewport(), &menu);
        QCOMPARE(memo.textAtMenu, u"new text"_s);
        break;
    }
    }
    // The input has been handled, and the box held the new text for it.
    QCOMPARE(memo.toPlainText(), QString::fromLatin1(expected));
    QCOMPARE(memo.heldText(), expected);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(memo.heldText(), expected);
    QCOMPARE(memo.toPlainText(), QString::fromLatin1(expected));
}

// A word that fits the line only without the scroll bar is no run wider than the line, for the
// text's words to be wrapped anywhere: the bar may go. While it stays, the stock box's default
// wrapping breaks that one word, and the other words at their ends.
void MemoDisplayTest::lineWidthHasRoomOfScrollBar()
{
    QWidget window;
    window.resize(2 * 185 + 30, 89 + 20);
    TMemo memo(&window);
    memo.setGeometry(10, 10, 185, 89);
    QPlainTextEdit stock(&window);
    stock.setGeometry(185 + 20, 10, 185, 89);
    stock.setFont(memo.font());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    memo.holdText(repeated(words, 2000));
    QTRY_VERIFY(memo.verticalScrollBar()->isVisible());

    const QFontMetricsF metrics(memo.document()->defaultFont());
    const qreal margins = 2 * memo.document()->documentMargin();
    const qreal withBar = memo.viewport()->width() - margins;
    const qreal withoutBar = withBar + memo.verticalScrollBar()->width();
    QString word;
    while (metrics.horizontalAdvance(word + u'x') <= withoutBar - 1)
        word += u'x';
    QVERIFY2(metrics.horizontalAdvance(word) > withBar, "the scroll bar is narrower than a letter");
    const QString text = word + QString::fromLatin1(repeated(" xx"_ba, 600));
    memo.holdText(text.toLatin1());
    QTRY_COMPARE(memo.toPlainText(), text);
    stock.setPlainText(text);
    QTRY_VERIFY(stock.verticalScrollBar()->isVisible());
    QVERIFY(memo.verticalScrollBar()->isVisible());
    QCOMPARE(memo.wordWrapMode(), stock.wordWrapMode());
    QCOMPARE(shownLines(memo), shownLines(stock));
}

void MemoDisplayTest::userEditsWhatIsHeld_data()
{
    QTest::addColumn<QByteArray>("assigned");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("held");

    QTest::newRow("typed at once after an assignment") << "abc"_ba << u"d"_s << "abcd"_ba;
    QTest::newRow("no-break space kept") << ""_ba << u"a\u00a0b"_s
                                         << "a\xc2\xa0"
                                            "b"_ba;
    QTest::newRow("edited line breaks become LF") << "one\r\ntwo"_ba << u"!"_s << "one\ntwo!"_ba;
}

void MemoDisplayTest::userEditsWhatIsHeld()
{
    QFETCH(QByteArray, assigned);
    QFETCH(QString, typed);
    QFETCH(QByteArray, held);

    TMemo memo(nullptr);
    QVERIFY(showAtStoredSize(memo));
    // A text on the screen, as the window's memo has from the start, that a stale screen would keep.
    memo.holdText("Memo1");
    QTRY_COMPARE(memo.toPlainText(), u"Memo1"_s);
    memo.setFocus();
    // No turn of the loop between the assignment and the keys: the screen is still stale.
    memo.Lines->SetText(assigned);
    QTest::keyClick(&memo, Qt::Key_End, Qt::ControlModifier);
    typeText(&memo, typed);
    QCOMPARE(memo.Lines->GetText(), held);
}

void MemoDisplayTest::assignmentsInOneTurnRefreshScreenOnce()
{
    TMemo memo(nullptr);
    QVERIFY(showAtStoredSize(memo));
    QSignalSpy refreshes(&memo, &QPlainTextEdit::textChanged);
    for (const char* text : {"a", "b", "c"})
        memo.Lines->SetText(text);
    QCOMPARE(memo.Lines->GetText(), "c");
    QCOMPARE(refreshes.count(), 0);
    QTRY_COMPARE(memo.toPlainText(), u"c"_s);
    QCOMPARE(refreshes.count(), 1);
}

TEST_NETWORK_ONLY

QTEST_MAIN(MemoDisplayTest)
#include "tst_memo_display.moc"
