// SPDX-License-Identifier: MIT
#include "TApplication.h"
#include "WindowTesting.h"
#include "Unit1.h"

#include <QMessageBox>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

// Odd and hostile input typed into the window: every case ends either in one datagram with exactly
// the expected bytes or in a clear message, nothing partial is sent, and the window goes on working.
class BadInputTest : public QObject {
    Q_OBJECT

    TApplication m_application;

private slots:
    void init();
    void cleanup();

    void oddInputEndsInDatagramOrMessage_data();
    void oddInputEndsInDatagramOrMessage();
    void failingClicksNeverStackMessageBoxes();

private:
    void click(const QString& host, const QString& port, const QByteArray& message);
    std::unique_ptr<TForm1> m_form;
    QStringList m_shown;
    std::optional<CollectedFailures> m_collecting;
};

void BadInputTest::init()
{
    m_collecting.emplace(m_shown);
    m_form = std::make_unique<TForm1>(nullptr);
    m_form->show();
}

void BadInputTest::cleanup()
{
    m_form.reset();
    m_collecting.reset();
}

void BadInputTest::click(const QString& host, const QString& port, const QByteArray& message)
{
    m_form->Edit1->setText(host);
    m_form->Edit2->setText(port);
    m_form->Edit3->SetText(message);
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
}

void BadInputTest::oddInputEndsInDatagramOrMessage_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("receiver"); // where the datagram must arrive; empty: a message instead
    QTest::addColumn<QString>("shown"); // a part of the message shown

    const QString v4 = u"127.0.0.1"_s;
    QTest::newRow("port empty") << v4 << QString() << "m"_ba << QString() << u"''"_s;
    QTest::newRow("port leading space") << v4 << u" 9000"_s << "m"_ba << QString() << u"' 9000'"_s;
    QTest::newRow("port trailing space") << v4 << u"9000 "_s << "m"_ba << QString() << u"'9000 '"_s;
    QTest::newRow("port with plus") << v4 << u"+9000"_s << "plus"_ba << v4 << QString();
    QTest::newRow("port in hex") << v4 << u"0x10"_s << "m"_ba << QString() << u"'0x10'"_s;
    QTest::newRow("port in exponent form") << v4 << u"1e3"_s << "m"_ba << QString() << u"'1e3'"_s;
    QTest::newRow("port beyond int") << v4 << u"99999999999"_s << "m"_ba << QString() << u"'99999999999'"_s;
    QTest::newRow("port negative") << v4 << u"-1"_s << "m"_ba << QString() << u"between 1 and 65535"_s;
    QTest::newRow("port zero") << v4 << u"0"_s << "m"_ba << QString() << u"between 1 and 65535"_s;
    QTest::newRow("port above range") << v4 << u"65536"_s << "m"_ba << QString() << u"between 1 and 65535"_s;

    QTest::newRow("host empty") << QString() << u"9000"_s << "m"_ba << QString() << u"no host"_s;
    QTest::newRow("host a space") << u" "_s << u"9000"_s << "m"_ba << QString() << u"' '"_s;
    QTest::newRow("host IPv6 literal") << u"::1"_s << u"9000"_s << "six"_ba << u"::1"_s << QString();
    QTest::newRow("host IPv6 in brackets") << u"[::1]"_s << u"9000"_s << "brackets"_ba << u"::1"_s << QString();
    QTest::newRow("host octet out of range") << u"256.1.1.1"_s << u"9000"_s << "m"_ba << QString() << u"'256.1.1.1'"_s;
    QTest::newRow("host 300 characters") << QString(300, u'a') << u"9000"_s << "m"_ba << QString() << u"aaaa"_s;
    QTest::newRow("host with trailing space")
        << u"localhost "_s << u"9000"_s << "m"_ba << QString() << u"'localhost '"_s;

    QTest::newRow("message at the datagram limit")
        << v4 << u"9000"_s << QByteArray(TIdUDPClient::maxPayloadIPv4, 'x') << v4 << QString();
    QTest::newRow("message one byte over the limit")
        << v4 << u"9000"_s << QByteArray(TIdUDPClient::maxPayloadIPv4 + 1, 'x') << QString() << u"65508"_s;
}

void BadInputTest::oddInputEndsInDatagramOrMessage()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QByteArray, message);
    QFETCH(QString, receiver);
    QFETCH(QString, shown);

    // Loopback receivers on port 9000: the window's own server listens on the test address only.
    QUdpSocket receiver4;
    QVERIFY2(receiver4.bind(QHostAddress::LocalHost, 9000), qPrintable(receiver4.errorString()));
    QUdpSocket receiver6;
    QVERIFY2(receiver6.bind(QHostAddress::LocalHostIPv6, 9000), qPrintable(receiver6.errorString()));
    QUdpSocket& expected = receiver == u"::1" ? receiver6 : receiver4;

    click(host, port, message);
    if (receiver.isEmpty()) {
        QTRY_COMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown.first().contains(shown), qPrintable(m_shown.first()));
    } else {
        QVERIFY(expected.hasPendingDatagrams() || QSignalSpy(&expected, &QUdpSocket::readyRead).wait(5000));
        QCOMPARE(expected.receiveDatagram().data(), message);
        QCOMPARE(m_shown, QStringList());
    }

    // The window still works, and nothing else arrived before the next good datagram.
    click(u"127.0.0.1"_s, u"9000"_s, "after"_ba);
    QVERIFY(receiver4.hasPendingDatagrams() || QSignalSpy(&receiver4, &QUdpSocket::readyRead).wait(5000));
    QCOMPARE(receiver4.receiveDatagram().data(), "after");
    QVERIFY(!receiver4.hasPendingDatagrams());
    QVERIFY(!receiver6.hasPendingDatagrams());
}

// Answers each message box as it appears, counting the boxes open at that moment.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer() { qApp->installEventFilter(this); }
    int mostBoxesOpen = 0;
    int answered = 0;
    QEventLoop* waiting = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show) {
            int open = 0;
            for (QWidget* window : QApplication::topLevelWidgets())
                open += qobject_cast<QMessageBox*>(window) && window->isVisible();
            mostBoxesOpen = std::max(mostBoxesOpen, open);
            QMetaObject::invokeMethod(
                this,
                [this, box] {
                    ++answered;
                    box->accept();
                    if (waiting)
                        waiting->quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

void BadInputTest::failingClicksNeverStackMessageBoxes()
{
    Application->setExceptionDisplay({}); // the real message box
    const qsizetype windowsBefore = QApplication::topLevelWidgets().size();
    BoxAnswerer answerer;
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        QEventLoop untilAnswered;
        answerer.waiting = &untilAnswered;
        click(u"127.0.0.1"_s, QString(), "m"_ba);
        QTimer::singleShot(10000, &untilAnswered, &QEventLoop::quit); // a box that never came
        untilAnswered.exec();
        QCOMPARE(answerer.answered, attempt);
    }
    QCOMPARE(answerer.mostBoxesOpen, 1);
    QTRY_COMPARE(QApplication::topLevelWidgets().size(), windowsBefore); // every box was freed
}

QTEST_MAIN(BadInputTest)
#include "tst_bad_input.moc"
