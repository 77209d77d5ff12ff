// SPDX-License-Identifier: MIT
// The dearest update of the text box: the program's Memo1, in its stored size and font, shown on
// the screen, given a 65,507-byte text of each shape; against a stock QPlainTextEdit of the same
// size and font in the same window given the same text with setPlainText. One update is the
// assignment, the refresh that it schedules and the paint of the box.
//
// Then the first input in each box after such a text, with the focus in the box: Tab out of it,
// the down arrow, one step of the mouse wheel; the stock box has the wrap mode that the memo took
// for the text. One input is the event, what it posts, and the paint of the box.
//
// The floor of each update, in the same repetition: the text decoded, laid out alone in a
// QTextLayout of the box's width in the wrap mode that the memo took, and the lines that fit
// painted in a plain widget of the box's size (bench::BareBox).
//
// Then select-all and copy in each box after 65,507 line breaks, until the clipboard gives the
// text; and a key right after a text of a letter and 10,000 combining marks, the datagram and the
// key in one turn, against the floor of the same text.
//
//   bench-display REPETITIONS
#include "BareBox.h"
#include "Payload.h"
#include "TApplication.h"
#include "Unit1.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWheelEvent>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr int payloadSize = 65507;

QByteArray payloadOf(bench::Shape shape, char first)
{
    QByteArray text = QByteArray::fromStdString(bench::payload(shape, payloadSize));
    // Each update differs from the one before, as a new datagram would.
    text[0] = first;
    return text;
}

// Runs the loop until the condition holds, for at most a few seconds.
bool settle(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &up);
}

// Gives a box the text: the memo as a datagram gives it, the stock box with setPlainText in the
// wrap mode that the memo took for the text, so that what is measured is what the memo's way of
// showing the text leaves for the input to pay.
void giveText(QPlainTextEdit* box, TMemo* memo, const QByteArray& text)
{
    if (box == memo) {
        memo->Lines->SetText(text);
        return;
    }
    box->setWordWrapMode(memo->wordWrapMode());
    box->setPlainText(TMemo::displayText(text));
}

// Puts the focus in the box, as when the user reads it, and lets the turn settle.
bool focusIn(QPlainTextEdit* box)
{
    box->setFocus();
    if (!settle([box] { return box->hasFocus(); })) {
        std::fprintf(stderr, "bench-display: the box did not take the focus\n");
        return false;
    }
    // Both boxes start the input from the same place: the new text shown and painted.
    QApplication::processEvents();
    box->viewport()->repaint();
    QApplication::processEvents();
    return true;
}

void wheelStep(QPlainTextEdit* box)
{
    const QPointF at(box->viewport()->width() / 2.0, box->viewport()->height() / 2.0);
    QWheelEvent step(at, box->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(box->viewport(), &step);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s REPETITIONS\n", argv[0]);
        return 2;
    }
    const int repetitions = std::atoi(argv[1]);
    TApplication application;
    Application->Initialize();
    Application->CreateForm(&Form1);
    TMemo* memo = Form1->Memo1;

    // The stock box sits beside the memo in the same window, with a field after it to Tab to.
    Form1->resize(Form1->width() + memo->width() + 20, Form1->height());
    QPlainTextEdit stock(Form1);
    stock.setGeometry(memo->geometry().translated(Form1->width() - memo->width() - 10 - memo->x(), 0));
    stock.setFont(memo->font());
    stock.setTabChangesFocus(true);
    QLineEdit afterStock(Form1);
    afterStock.setGeometry(stock.x(), stock.geometry().bottom() + 8, stock.width(), 21);
    // The floor beside the stock box.
    Form1->resize(Form1->width() + memo->width() + 20, Form1->height());
    bench::BareBox bare(*memo, QPoint(Form1->width() - memo->width() - 10, memo->y()));
    Form1->show();
    Form1->activateWindow();
    if (!settle([] { return Form1->isActiveWindow(); })) {
        std::fprintf(stderr, "bench-display: the window did not become active\n");
        return 1;
    }

    const struct {
        bench::Shape shape;
        const char* name;
    } shapes[] = {{bench::Shape::Run, "run"}, {bench::Shape::Words, "words"}, {bench::Shape::Lines, "lines"}};

    for (int r = 0; r < repetitions; ++r) {
        for (const auto& [shape, name] : shapes) {
            const QByteArray text = payloadOf(shape, char('a' + r % 26));
            QElapsedTimer clock;
            clock.start();
            memo->Lines->SetText(text);
            // Only the refresh: the window's own paint request waits, as it does for the stock box.
            QCoreApplication::sendPostedEvents(memo);
            memo->viewport()->repaint();
            std::printf("display_%s_ms %.3f\n", name, double(clock.nsecsElapsed()) / 1e6);
            if (memo->Lines->GetText() != text || memo->toPlainText() != TMemo::displayText(text)) {
                std::fprintf(stderr, "bench-display: the box does not hold the text\n");
                return 1;
            }

            // Right after the box, in the machine's same state.
            clock.restart();
            bare.show(text, memo->wordWrapMode());
            std::printf("display_floor_%s_ms %.3f\n", name, double(clock.nsecsElapsed()) / 1e6);

            const QString shown = TMemo::displayText(text);
            clock.restart();
            stock.setPlainText(shown);
            stock.viewport()->repaint();
            std::printf("display_stock_%s_ms %.3f\n", name, double(clock.nsecsElapsed()) / 1e6);
            QApplication::processEvents();
        }
    }

    const struct {
        const char* name;
        std::function<void(QPlainTextEdit*)> give;
    } inputs[] = {{"tab", [](QPlainTextEdit* box) { press(box, Qt::Key_Tab); }},
                  {"arrow", [](QPlainTextEdit* box) { press(box, Qt::Key_Down); }},
                  {"wheel", [](QPlainTextEdit* box) { wheelStep(box); }}};

    for (int r = 0; r < repetitions; ++r) {
        for (const auto& [shape, shapeName] : shapes) {
            for (const auto& [inputName, give] : inputs) {
                // The focus is in the box when the text arrives, as when the user reads it.
                const QByteArray text = payloadOf(shape, char('a' + r % 26));
                for (QPlainTextEdit* box : {static_cast<QPlainTextEdit*>(memo), &stock}) {
                    box->setFocus();
                    giveText(box, memo, text);
                    if (!focusIn(box))
                        return 1;
                    QElapsedTimer clock;
                    clock.start();
                    give(box);
                    QCoreApplication::sendPostedEvents();
                    box->viewport()->repaint();
                    std::printf("input_%s_%s%s_ms %.3f\n", inputName, box == memo ? "" : "stock_", shapeName,
                                double(clock.nsecsElapsed()) / 1e6);
                }
            }
        }
    }

    // Select-all and copy, with the focus in the box, and the clipboard read as a pasting program
    // would read it: on X11, Ctrl+A also sets the primary selection.
    const QByteArray lineBreaks(payloadSize, '\n');
    for (int r = 0; r < repetitions; ++r) {
        for (QPlainTextEdit* box : {static_cast<QPlainTextEdit*>(memo), &stock}) {
            box->setFocus();
            giveText(box, memo, lineBreaks);
            if (!focusIn(box))
                return 1;
            QElapsedTimer clock;
            clock.start();
            press(box, Qt::Key_A, Qt::ControlModifier);
            press(box, Qt::Key_C, Qt::ControlModifier);
            const QString copied = QApplication::clipboard()->text();
            std::printf("copy_%slines_ms %.3f\n", box == memo ? "" : "stock_", double(clock.nsecsElapsed()) / 1e6);
            if (box == memo && copied != TMemo::displayText(lineBreaks)) {
                std::fprintf(stderr, "bench-display: the copy is not the text shown\n");
                return 1;
            }
            box->moveCursor(QTextCursor::Start);
            QApplication::processEvents();
        }
    }

    // The datagram and the key in one turn: the box shows the text before it takes the key.
    QByteArray marks = "a";
    for (int i = 0; i < 10000; ++i)
        marks += "\xcc\x81";
    for (int r = 0; r < repetitions; ++r) {
        const QByteArray text = char('a' + r % 26) + marks.sliced(1);
        const QString shown = TMemo::displayText(text);
        for (QPlainTextEdit* box : {static_cast<QPlainTextEdit*>(memo), &stock}) {
            if (!focusIn(box))
                return 1;
            QElapsedTimer clock;
            clock.start();
            giveText(box, memo, text);
            press(box, Qt::Key_Down);
            QCoreApplication::sendPostedEvents();
            box->viewport()->repaint();
            std::printf("key_%smarks_ms %.3f\n", box == memo ? "" : "stock_", double(clock.nsecsElapsed()) / 1e6);
            if (box == memo && memo->toPlainText() != shown) {
                std::fprintf(stderr, "bench-display: the box does not show the text\n");
                return 1;
            }
        }
        QElapsedTimer clock;
        clock.start();
        bare.show(text, memo->wordWrapMode());
        std::printf("layout_marks_ms %.3f\n", double(clock.nsecsElapsed()) / 1e6);
        QApplication::processEvents();
    }
    return 0;
}
