// SPDX-License-Identifier: MIT
#include "BoxAnswerer.h"
#include "TApplication.h"
#include "Unit1.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

qint64 residentKb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

// Clicks Connect with an empty port field again and again; each click fails and shows the real
// message box, which is answered. Fails when more than one box was ever open at once, or when
// resident memory grew after warm-up by more than a few bytes a click.
int main(int argc, char** argv)
{
    int clicks = 10'000;
    constexpr int warmUpClicks = 500;
    if (argc == 3 && std::strcmp(argv[1], "--clicks") == 0)
        clicks = std::max(1, std::atoi(argv[2]));

    TApplication application;
    Application->Initialize();
    Application->CreateForm(&Form1);
    Form1->show();
    Form1->Edit1->setText(u"127.0.0.1"_s);
    Form1->Edit2->clear();

    BoxAnswerer answerer;
    qint64 afterWarmUpKb = 0;
    for (int click = 1; click <= warmUpClicks + clicks; ++click) {
        if (!answerer.answersBoxShownBy([] { Form1->Button1->click(); })) {
            std::fprintf(stderr, "failing clicks: click %d showed no message box\n", click);
            return 1;
        }
        if (click == warmUpClicks)
            afterWarmUpKb = residentKb();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qint64 endKb = residentKb();
    const qint64 growthKb = endKb - afterWarmUpKb;
    // A page or two of noise is not growth; a leak of 64 bytes a click over 10,000 clicks is.
    const qint64 allowedKb = std::max<qint64>(64, qint64(clicks) * 16 / 1024);
    std::printf("failing clicks: %d after %d to warm up, at most %d message box open at a time\n", clicks, warmUpClicks,
                answerer.mostOpen);
    std::printf("failing clicks: resident memory %.1f MB after warm-up, %.1f MB at the end: grew by %lld kB "
                "(x%.4f, %.1f bytes a click; allowed %lld kB)\n",
                double(afterWarmUpKb) / 1024.0, double(endKb) / 1024.0, growthKb, double(endKb) / double(afterWarmUpKb),
                double(growthKb) * 1024.0 / clicks, allowedKb);
    const bool passed = answerer.mostOpen == 1 && growthKb <= allowedKb;
    std::printf("failing clicks: %s\n", passed ? "PASSED" : "FAILED");
    return passed ? 0 : 1;
}
