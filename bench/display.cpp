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
//   bench-display REPETITIONS
#include "Payload.h"
#include "TApplication.h"
#include "Unit1.h"

#include <QApplication>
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

void press(QWidget* target, Qt::Key key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &up);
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
                    if (box == memo)
                        memo->Lines->SetText(text);
                    else {
                        // The same wrap mode as the memo took for this text: what is measured is
                        // what the memo's way of showing the text leaves for the input to pay.
                        stock.setWordWrapMode(memo->wordWrapMode());
                        stock.setPlainText(TMemo::displayText(text));
                    }
                    if (!settle([box] { return box->hasFocus(); })) {
                        std::fprintf(stderr, "bench-display: the box did not take the focus\n");
                        return 1;
                    }
                    QApplication::processEvents();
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
    return 0;
}
