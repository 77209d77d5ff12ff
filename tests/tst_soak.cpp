// SPDX-License-Identifier: MIT
#include "Soak.h"
#include "TestNetwork.h"

#include "TApplication.h"
#include "Unit1.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The soak's short form: the same bursts of random-sized datagrams as bench/soak, fewer of them,
// checked for correctness only; memory is the benchmark's business.
class SoakTest : public QObject {
    Q_OBJECT

    TApplication m_application;

private slots:
    void burstsLoseNothingAndLeaveWindowAnswering();
};

void SoakTest::burstsLoseNothingAndLeaveWindowAnswering()
{
    TForm1 form(nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.IdUDPServer1->GetActive());

    SoakSettings settings;
    settings.datagrams = 20'000;
    settings.warmUpDatagrams = 2'000;
    settings.timeLimit = std::chrono::seconds(240);
    const SoakResult result = runSoak(form, settings);

    QCOMPARE(result.failuresShown, QStringList());
    QVERIFY(!result.timedOut);
    QCOMPARE(result.sent, settings.datagrams);
    QCOMPARE(result.delivered, result.sent);
    QCOMPARE(result.lost, 0);
    QCOMPARE(result.outOfOrder, 0);
    QCOMPARE(result.damaged, 0);
    QVERIFY(result.bursts > 1);
    QCOMPARE(result.burstsAnswered, result.bursts);
    QVERIFY(result.lastHeld);
    QVERIFY(result.aliveAfterwards);
    QVERIFY(result.correct());
}

TEST_NETWORK_ONLY

QTEST_MAIN(SoakTest)
#include "tst_soak.moc"
