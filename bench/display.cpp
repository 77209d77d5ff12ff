// The dearest update of the text box: the program's Memo1, in its stored size and font, shown on
// the screen, given a 65,507-byte text of each shape; against a stock QPlainTextEdit of the same
// size and font given the same text with setPlainText. One update is the assignment, the
// refresh that it schedules and the paint of the box.
//
//   bench-display REPETITIONS
#include "Payload.h"
#include "TApplication.h"
#include "Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int payloadSize = 65507;

QByteArray payloadOf(bench::Shape shape, char first)
{
    QByteArray text = QByteArray::fromStdString(bench::payload(shape, payloadSize));
    // Each update differs from the one before, as a new datagram would.
    text[0] = first;
    return text;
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
    Form1->show();
    TMemo* memo = Form1->Memo1;

    QPlainTextEdit stock;
    stock.setFont(memo->font());
    stock.resize(memo->size());
    stock.move(Form1->frameGeometry().right() + 20, Form1->y());
    stock.show();
    QApplication::processEvents();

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
            QCoreApplication::sendPostedEvents();
            memo->viewport()->repaint();
            std::printf("display_%s_ms %.3f\n", name, double(clock.nsecsElapsed()) / 1e6);
            if (memo->Lines->GetText() != text) {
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
    return 0;
}
