#include <QTest>
class T : public QObject { Q_OBJECT private slots: void todo() { QVERIFY(true); } };
QTEST_MAIN(T)
#include "tst_entry.moc"
