// SPDX-License-Identifier: MIT
#include "TestNetwork.h"
#include "WrapChoice.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The width of a line of the stored text box, in its default font.
constexpr qreal lineWidth = 171;

QString repeated(const QString& piece, qsizetype size)
{
    QString text;
    while (text.size() < size)
        text += piece;
    text.truncate(size);
    return text;
}

// The most letters of one kind that fit on the line, by the font's measure.
qsizetype fittingOnLine(QChar letter)
{
    const QFontMetricsF metrics(QGuiApplication::font());
    qsizetype count = 0;
    while (metrics.horizontalAdvance(QString(count + 1, letter)) <= lineWidth)
        ++count;
    return count;
}

const QString words = u"the quick brown fox jumps over a lazy dog "_s;
constexpr qsizetype largestDatagram = 65507;

} // namespace

// The wrap mode chosen for a text: WrapAnywhere only for a text with a run wider than the line,
// found while measuring no run that cannot be wider than the line.
class WrapChoiceTest : public QObject {
    Q_OBJECT

private slots:
    void wrapsAnywhereOnlyForRunWiderThanLine_data();
    void wrapsAnywhereOnlyForRunWiderThanLine();
};

void WrapChoiceTest::wrapsAnywhereOnlyForRunWiderThanLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("wrapMode");
    QTest::addColumn<bool>("runMeasured");

    const int anywhere = QTextOption::WrapAnywhere;
    const int atWords = QTextOption::WrapAtWordBoundaryOrAnywhere;
    const qsizetype wideLetters = fittingOnLine(u'W');
    const QString acute = u"\u0301"_s;
    QTest::newRow("empty") << QString() << atWords << false;
    QTest::newRow("largest run") << QString(largestDatagram, u'x') << anywhere << true;
    QTest::newRow("run just wider than the line") << QString(wideLetters + 1, u'W') << anywhere << true;
    QTest::newRow("run just as wide as the line") << QString(wideLetters, u'W') << atWords << false;
    QTest::newRow("run in the last line") << u"short\nlines\n"_s + QString(200, u'x') << anywhere << true;
    QTest::newRow("run of letters and full stops") << repeated(u"a."_s, 800) << anywhere << true;
    QTest::newRow("letters narrower than the line after a wide one")
        << u"W "_s + QString(fittingOnLine(u'i'), u'i') << atWords << true;
    QTest::newRow("words joined by no-break spaces") << repeated(u"word\u00a0"_s, 2000) << anywhere << true;
    QTest::newRow("run of two-byte characters") << QString(400, u'é') << anywhere << true;
    QTest::newRow("narrow word before many spaces")
        << QString(15, u'x') + QString(200, u' ') + u"end"_s << atWords << false;
    QTest::newRow("words") << repeated(words, largestDatagram) << atWords << false;
    QTest::newRow("lines") << repeated(u"line of a log\n"_s, largestDatagram) << atWords << false;
    QTest::newRow("letter and 10,000 combining marks") << u"a"_s + QString(10000, acute.at(0)) << atWords << false;
    QTest::newRow("combining marks alone") << QString(10000, acute.at(0)) << atWords << false;
    QTest::newRow("letter and enclosing marks") << u"a"_s + QString(1000, u'\u20dd') << atWords << false;
    QTest::newRow("word that fits, each letter with marks")
        << repeated(u"x\u0301\u0308\u0323"_s, 4 * fittingOnLine(u'x')) << atWords << false;
    QTest::newRow("run of letters each with a mark") << repeated(u"e\u0301"_s, 800) << anywhere << true;
    QTest::newRow("Arabic with harakat, words") << repeated(u"مَرْحَبًا بِالْعَالَمِ "_s, 20000) << atWords << false;
    QTest::newRow("Hebrew with niqqud, run") << repeated(u"שָׁלוֹם"_s, 2000) << anywhere << true;
}

void WrapChoiceTest::wrapsAnywhereOnlyForRunWiderThanLine()
{
    QFETCH(QString, text);
    QFETCH(int, wrapMode);
    QFETCH(bool, runMeasured);

    const QFontMetricsF metrics(QGuiApplication::font());
    qsizetype longestMeasured = 0;
    const auto counting = [&](const QString& piece) {
        longestMeasured = std::max(longestMeasured, piece.size());
        return metrics.horizontalAdvance(piece);
    };
    QCOMPARE(int(WrapChoice::choose(text, metrics, lineWidth, counting).mode), wrapMode);
    // Each character alone is measured to bound the width of a run; a run, only when it may be
    // wider than the line.
    QCOMPARE(longestMeasured > 1, runMeasured);
    // The box measures with the same metrics.
    QCOMPARE(int(WrapChoice::choose(text, metrics, lineWidth).mode), wrapMode);
}

TEST_NETWORK_ONLY

QTEST_MAIN(WrapChoiceTest)
#include "tst_wrap_choice.moc"
