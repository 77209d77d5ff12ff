// SPDX-License-Identifier: MIT
#include "Exception.h"
#include "StrToInt.h"
#include "TApplication.h"
#include "TestNetwork.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// The message box of a failure as the application shows it, on the offscreen platform's screen.
class FailureBoxTest : public QObject {
    Q_OBJECT

private slots:
    void boxFitsFreeAreaWithOk_data();
    void boxFitsFreeAreaWithOk();

private:
    TApplication m_application;
};

namespace {

// Where the box and its OK lie once it is shown, and again with its details shown, if it has any.
struct ShownBox {
    QRect frame;
    QRect ok;
    QString text;
    QString details;
    QRect frameWithDetails;
    QRect okWithDetails;
};

QRect globalRect(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// Looks at the first message box that is shown, shows its details, and then presses OK.
class BoxInspector : public QObject {
public:
    BoxInspector() { qApp->installEventFilter(this); }

    std::optional<ShownBox> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (!box || event->type() != QEvent::Show || seen)
            return false;
        seen = ShownBox{};
        // Once the box has laid itself out and placed itself.
        QTimer::singleShot(0, box, [this, box] {
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            seen->frame = box->frameGeometry();
            seen->ok = globalRect(ok);
            seen->text = box->text();
            seen->details = box->detailedText();
            for (QAbstractButton* button : box->buttons()) {
                if (box->buttonRole(button) == QMessageBox::ActionRole)
                    button->click();
            }
            QTimer::singleShot(0, box, [this, box, ok] {
                seen->frameWithDetails = box->frameGeometry();
                seen->okWithDetails = globalRect(ok);
                ok->click();
            });
        });
        return false;
    }
};

} // namespace

void FailureBoxTest::boxFitsFreeAreaWithOk_data()
{
    // The port text, and whether the box shows the message as it is, without details.
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("shownAsItIs");
    QStringList lines;
    for (int line = 1; line <= 150; ++line)
        lines.append(u"line %1 of a port pasted from a log"_s.arg(line));
    QTest::newRow("150 lines") << lines.join(u'\n') << false;
    QTest::newRow("2,000 characters") << QString(2000, u'5').append(u'x') << false;
    QTest::newRow("2,000 characters with spaces") << u"55 x "_s.repeated(400) << false;
    QTest::newRow("a short one") << u"12ab"_s << true;
    QTest::newRow("a long line that wraps") << u"a port of many words that wraps "_s.repeated(4) << true;
}

// Whatever the message holds, the box and its OK lie within the screen's free area, and the
// whole message is there: as the text, or as the details.
void FailureBoxTest::boxFitsFreeAreaWithOk()
{
    QFETCH(QString, port);
    QFETCH(bool, shownAsItIs);
    QString message;
    try {
        StrToInt(port.toUtf8());
    } catch (const Exception& failure) {
        message = failure.Message();
    }
    QVERIFY(message.contains(port));

    BoxInspector inspector;
    Application->ShowException(Exception(message));
    QVERIFY(inspector.seen);
    const QRect freeArea = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(freeArea.contains(inspector.seen->frame),
             qPrintable(u"%1 %2"_s.arg(inspector.seen->frame.width()).arg(inspector.seen->frame.height())));
    QVERIFY(freeArea.contains(inspector.seen->ok));
    if (shownAsItIs) {
        QCOMPARE(inspector.seen->text, message);
        QCOMPARE(inspector.seen->details, QString());
    } else {
        QCOMPARE(inspector.seen->details, message);
        QVERIFY2(freeArea.contains(inspector.seen->frameWithDetails),
                 qPrintable(u"%1 %2"_s.arg(inspector.seen->frameWithDetails.width())
                                .arg(inspector.seen->frameWithDetails.height())));
        QVERIFY(freeArea.contains(inspector.seen->okWithDetails));
    }
}

TEST_NETWORK_ONLY

QTEST_MAIN(FailureBoxTest)
#include "tst_failure_box.moc"
