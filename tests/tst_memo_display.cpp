#include "TApplication.h"
#include "TMemo.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QWheelEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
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

QString repeated(const QString& piece, qsizetype size)
{
    QString text;
    while (text.size() < size)
        text += piece;
    text.truncate(size);
    return text;
}

} // namespace

// The memo shows what a stock QPlainTextEdit of its size and font shows for the same text, line for
// line, however it gets there; and replacing its text leaves it as setPlainText would.
class MemoDisplayTest : public QObject {
    Q_OBJECT

    TApplication m_application;

private slots:
    void showsWhatStockBoxShows_data();
    void showsWhatStockBoxShows();
    void replacedTextStartsAtTopWithNothingToUndo();
    void userEditsLongRunAsInStockBox_data();
    void userEditsLongRunAsInStockBox();

private:
    void show(TMemo& memo, QPlainTextEdit& stock, const QByteArray& text);
};

void MemoDisplayTest::show(TMemo& memo, QPlainTextEdit& stock, const QByteArray& text)
{
    memo.holdText(text);
    stock.setPlainText(TMemo::displayText(text));
}

void MemoDisplayTest::showsWhatStockBoxShows_data()
{
    QTest::addColumn<QString>("text");
    const QString words = u"the quick brown fox jumps over a lazy dog "_s;
    QTest::newRow("short") << u"Memo1"_s;
    QTest::newRow("words, one long paragraph") << repeated(words, 10000);
    QTest::newRow("short lines") << repeated(u"line of a log\n"_s, 10000);
    QTest::newRow("one unbroken run") << QString(10000, u'x');
    QTest::newRow("run between words") << words + QString(5000, u'x') + u" "_s + words;
    QTest::newRow("two runs with a word between") << QString(3000, u'y') + u" and "_s + QString(3000, u'z');
    QTest::newRow("run after a hyphen") << u"see-"_s + QString(3000, u'w') + u"-tail end"_s;
    QTest::newRow("run of two-byte characters") << QString(4000, QChar(0xe9)) + u" done"_s;
    QTest::newRow("run in lines") << u"first\n"_s + QString(3000, u'x') + u"\nlast"_s;
}

void MemoDisplayTest::showsWhatStockBoxShows()
{
    QFETCH(QString, text);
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

    // Twice: the second time the scroll bar that the first text brought is already there.
    for (int round = 0; round < 2; ++round) {
        const QByteArray bytes = fromDisplayText(text + QString::number(round));
        show(memo, stock, bytes);
        // The same pixels, scroll bar and all.
        QTRY_COMPARE(memo.grab().toImage(), stock.grab().toImage());
        QCOMPARE(memo.heldText(), bytes);
        QCOMPARE(memo.Lines->GetText(), bytes);

        // Once scrolled, every line is that of the stock box, and so is the scroll range.
        wheel(memo, 2);
        wheel(stock, 2);
        QTRY_COMPARE(memo.verticalScrollBar()->maximum(), stock.verticalScrollBar()->maximum());
        QCOMPARE(memo.verticalScrollBar()->value(), stock.verticalScrollBar()->value());
        QCOMPARE(memo.viewport()->width(), stock.viewport()->width());
        QCOMPARE(shownLines(memo), shownLines(stock));
        QTRY_COMPARE(memo.grab().toImage(), stock.grab().toImage());
    }
}

void MemoDisplayTest::replacedTextStartsAtTopWithNothingToUndo()
{
    TMemo memo(nullptr);
    memo.resize(185, 89);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    memo.setFocus();
    QTest::keyClicks(&memo, repeated(u"typed by the user "_s, 2000));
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

void MemoDisplayTest::userEditsLongRunAsInStockBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("scrolledTo");
    QTest::newRow("run, at the top") << QString(3000, u'x') << 0;
    QTest::newRow("run, scrolled") << QString(3000, u'x') << 40;
    QTest::newRow("words and runs, scrolled") << u"some words "_s + QString(2000, u'y') + u" more words "_s
                                                  + QString(2000, u'z') + u"\nlast line"_s
                                              << 100;
    QTest::newRow("long text, scrolled") << repeated(u"the quick brown fox "_s, 6000) + QString(6000, u'x') << 60;
}

void MemoDisplayTest::userEditsLongRunAsInStockBox()
{
    QFETCH(QString, text);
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
    show(memo, stock, fromDisplayText(text));
    QTRY_COMPARE(memo.grab().toImage(), stock.grab().toImage());
    QCOMPARE(memo.property("Lines").toStringList(), text.split(u'\n'));
    QCOMPARE(memo.shownText(), text);
    memo.verticalScrollBar()->setValue(scrolledTo);
    stock.verticalScrollBar()->setValue(scrolledTo);
    QTRY_COMPARE(memo.verticalScrollBar()->maximum(), stock.verticalScrollBar()->maximum());
    QCOMPARE(memo.verticalScrollBar()->value(), stock.verticalScrollBar()->value());
    QCOMPARE(shownLines(memo), shownLines(stock));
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
}

QTEST_MAIN(MemoDisplayTest)
#include "tst_memo_display.moc"
