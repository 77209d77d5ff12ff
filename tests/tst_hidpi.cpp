// SPDX-License-Identifier: MIT
#include "TApplication.h"
#include "TestNetwork.h"
#include "Unit1.h"

#include <QImage>
#include <QPixmap>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The window on a screen with more than one device pixel per layout pixel (ctest runs this with
// QT_SCALE_FACTOR=2): the stored layout keeps its numbers and is drawn that much larger.
class HighDpiTest : public QObject {
    Q_OBJECT

    TApplication m_application;

private slots:
    void init();
    void cleanup();

    void windowIsDrawnAtDeviceScale();
    void controlsAreDrawnWhereLayoutPutsThem_data();
    void controlsAreDrawnWhereLayoutPutsThem();

private:
    std::unique_ptr<TForm1> m_form;
    QImage m_drawn;
    qreal m_ratio = 1;
};

void HighDpiTest::init()
{
    m_form = std::make_unique<TForm1>(nullptr);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_ratio = m_form->devicePixelRatio();
    QVERIFY2(m_ratio > 1, "the screen has one device pixel per layout pixel; run with QT_SCALE_FACTOR=2");
    // No blinking text cursor, so that two grabs of a control are alike.
    m_form->Memo1->clearFocus();
    m_drawn = m_form->grab().toImage();
}

void HighDpiTest::cleanup()
{
    m_form.reset();
}

void HighDpiTest::windowIsDrawnAtDeviceScale()
{
    QCOMPARE(m_form->size(), QSize(330, 191) - TForm::designFrame);
    QCOMPARE(m_form->Edit1->geometry(), QRect(40, 104, 121, 21));
    QCOMPARE(m_drawn.size(), (QSizeF(m_form->size()) * m_ratio).toSize());
    QCOMPARE(m_drawn.devicePixelRatio(), m_ratio);
}

void HighDpiTest::controlsAreDrawnWhereLayoutPutsThem_data()
{
    QTest::addColumn<QString>("control");
    for (const char* control : {"Memo1", "Edit1", "Edit2", "Button1", "Edit3"})
        QTest::newRow(control) << QString::fromLatin1(control);
}

void HighDpiTest::controlsAreDrawnWhereLayoutPutsThem()
{
    QFETCH(QString, control);

    auto* widget = m_form->findChild<QWidget*>(control);
    QVERIFY(widget);
    const QRect devicePixels = QRectF(QPointF(widget->pos()) * m_ratio, QSizeF(widget->size()) * m_ratio).toRect();
    const QImage inWindow = m_drawn.copy(devicePixels).convertToFormat(QImage::Format_RGB32);
    const QImage alone = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(alone.size(), devicePixels.size());
    QVERIFY2(inWindow == alone,
             qPrintable(
                 u"%1 is not drawn at device pixel %2,%3"_s.arg(control).arg(devicePixels.x()).arg(devicePixels.y())));
}

TEST_NETWORK_ONLY

QTEST_MAIN(HighDpiTest)
#include "tst_hidpi.moc"
