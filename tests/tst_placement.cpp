// SPDX-License-Identifier: MIT
#include "TApplication.h"
#include "TestNetwork.h"
#include "Unit1.h"
#include "WindowPlacement.h"

#include <QScreen>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The stored layout's outer frame.
const QRect storedFrame(252, 132, 330, 191);

} // namespace

// Where the window goes on screens of a few sizes and scale factors: where the stored frame fits
// it stays exactly where it was stored, where it does not it moves just enough to fit.
class PlacementTest : public QObject {
    Q_OBJECT

    TApplication m_application;

private slots:
    void frameIsMovedJustEnoughToFit_data();
    void frameIsMovedJustEnoughToFit();
    void windowOpensWithinScreen();
};

void PlacementTest::frameIsMovedJustEnoughToFit_data()
{
    QTest::addColumn<QRect>("availablePixels");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QPoint>("expected");

    QTest::newRow("1024x768 at 1") << QRect(0, 0, 1024, 768) << 1.0 << QPoint(252, 132);
    QTest::newRow("1024x768 at 2") << QRect(0, 0, 1024, 768) << 2.0 << QPoint(182, 132);
    QTest::newRow("800x600 at 2") << QRect(0, 0, 800, 600) << 2.0 << QPoint(70, 109);
    QTest::newRow("1920x1080 at 1.5") << QRect(0, 0, 1920, 1080) << 1.5 << QPoint(252, 132);
    QTest::newRow("1280x720 at 2.5") << QRect(0, 0, 1280, 720) << 2.5 << QPoint(182, 97);
    QTest::newRow("3840x2160 at 4") << QRect(0, 0, 3840, 2160) << 4.0 << QPoint(252, 132);
    QTest::newRow("just large enough") << QRect(0, 0, 582, 323) << 1.0 << QPoint(252, 132);
    QTest::newRow("one pixel short each way") << QRect(0, 0, 581, 322) << 1.0 << QPoint(251, 131);
    // A panel along the top and one along the left take their share of the screen.
    QTest::newRow("below a top panel") << QRect(0, 160, 1024, 608) << 1.0 << QPoint(252, 160);
    QTest::newRow("right of a side panel at 2") << QRect(600, 0, 1000, 900) << 2.0 << QPoint(300, 132);
    // Larger than the screen: the top-left corner, with the title bar, stays on it.
    QTest::newRow("640x480 at 3") << QRect(0, 0, 640, 480) << 3.0 << QPoint(0, 0);
}

void PlacementTest::frameIsMovedJustEnoughToFit()
{
    QFETCH(QRect, availablePixels);
    QFETCH(qreal, scale);
    QFETCH(QPoint, expected);

    // Qt places windows in device-independent pixels: the screen's pixels divided by the scale.
    const QRect available
        = QRectF(QPointF(availablePixels.topLeft()) / scale, QSizeF(availablePixels.size()) / scale).toRect();
    QCOMPARE(positionWithin(storedFrame, available), expected);
}

// The real window at the scale factor that the test runs with: Qt's offscreen screen is 800x800,
// so at 1 the stored frame fits, and at 2 (400x400 device-independent pixels) it is too wide.
void PlacementTest::windowOpensWithinScreen()
{
    const auto form = std::make_unique<TForm1>(nullptr);
    const qreal scale = form->screen()->devicePixelRatio();
    QVERIFY2(scale == 1 || scale == 2, "run with QT_SCALE_FACTOR 1 or 2");
    const QPoint expected = scale == 1 ? storedFrame.topLeft() : QPoint(70, 132);
    QCOMPARE(form->pos(), expected);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->pos(), expected);
}

TEST_NETWORK_ONLY

QTEST_MAIN(PlacementTest)
#include "tst_placement.moc"
