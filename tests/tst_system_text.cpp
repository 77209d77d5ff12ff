// SPDX-License-Identifier: MIT
#include "TApplication.h"
#include "TestNetwork.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cstring>
#include <functional>

#include <netdb.h>

using namespace Qt::StringLiterals;

// The C library's part of a failure's message, in locales of other character sets than UTF-8.
// Runs under netns-run --resolver 127.0.0.53, where no name server answers, so that every name
// fails at once with the C library's "temporary failure in name resolution".
class SystemTextTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void failureReadsInLocaleLanguage_data();
    void failureReadsInLocaleLanguage();

private:
    // The C library's text, read in locale, a UTF-8 one, and decoded as UTF-8.
    QString textInUtf8Locale(const QByteArray& locale, const std::function<const char*()>& text) const;

    TApplication m_application;
    QTemporaryDir m_locales;
};

namespace {

// The locales of the table, each with its UTF-8 twin, made from the C library's own sources.
const QList<std::pair<QByteArray, QByteArray>> localesMade = {
    {"de_DE.ISO-8859-1", "de_DE.UTF-8"},
    {"ja_JP.EUC-JP", "ja_JP.UTF-8"},
};

} // namespace

void SystemTextTest::initTestCase()
{
    // Made here, not installed: the test depends on no locale the machine happens to have.
    QVERIFY(m_locales.isValid());
    for (const auto& [name, twin] : localesMade) {
        for (const QByteArray& locale : {name, twin}) {
            const QList<QByteArray> parts = locale.split('.');
            QProcess localedef;
            localedef.start(u"localedef"_s,
                            {u"-i"_s, QString::fromLatin1(parts[0]), u"-f"_s, QString::fromLatin1(parts[1]),
                             m_locales.filePath(QString::fromLatin1(locale))});
            QVERIFY2(localedef.waitForFinished(60000) && localedef.exitCode() == 0,
                     qPrintable(u"localedef %1 (Debian's locales package): %2"_s.arg(
                         QString::fromLatin1(locale), QString::fromLocal8Bit(localedef.readAllStandardError()))));
        }
    }
    qputenv("LOCPATH", m_locales.path().toLocal8Bit());
}

void SystemTextTest::cleanup()
{
    std::setlocale(LC_ALL, "C.UTF-8");
}

QString SystemTextTest::textInUtf8Locale(const QByteArray& locale, const std::function<const char*()>& text) const
{
    if (!std::setlocale(LC_ALL, locale.constData()))
        return u"<no locale %1>"_s.arg(QString::fromLatin1(locale));
    QString decoded = QString::fromUtf8(text());
    std::setlocale(LC_ALL, "C.UTF-8");
    return decoded;
}

void SystemTextTest::failureReadsInLocaleLanguage_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("twin");
    QTest::addColumn<bool>("portTaken");
    for (const auto& [name, twin] : localesMade) {
        QTest::addRow("%s, a host that cannot be resolved", name.constData()) << name << twin << false;
        QTest::addRow("%s, the port taken", name.constData()) << name << twin << true;
    }
    QTest::addRow("de_DE.UTF-8, a host that cannot be resolved") << "de_DE.UTF-8"_ba
                                                                 << "de_DE.UTF-8"_ba << false;
}

// Read back as the same message in the locale's UTF-8 twin reads: in the locale's language, with
// every character as the C library gives it.
void SystemTextTest::failureReadsInLocaleLanguage()
{
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, twin);
    QFETCH(bool, portTaken);

    const QString english = textInUtf8Locale(
        "C.UTF-8", [&] { return portTaken ? std::strerror(EADDRINUSE) : gai_strerror(EAI_AGAIN); });
    const QString translated = textInUtf8Locale(
        twin, [&] { return portTaken ? std::strerror(EADDRINUSE) : gai_strerror(EAI_AGAIN); });
    QVERIFY2(translated != english, "the C library has no messages in this language (Debian's libc-l10n package)");

    QUdpSocket portHolder;
    if (portTaken)
        QVERIFY2(portHolder.bind(TestNetwork::localAddress(), TestNetwork::listeningPort),
                 qPrintable(portHolder.errorString()));
    QVERIFY(std::setlocale(LC_ALL, locale.constData()));
    WindowFixture window;
    QVERIFY(window.open());
    if (!portTaken) {
        QCOMPARE(window.shown, QStringList());
        window.form->Edit1->setText(u"name.test"_s);
        window.form->Edit2->setText(u"5555"_s);
        QTest::mouseClick(window.form->Button1, Qt::LeftButton);
    }
    const QString expected = portTaken
        ? u"Cannot listen on %1 port %2: %3"_s.arg(TestNetwork::localAddress().toString())
              .arg(TestNetwork::listeningPort)
              .arg(translated)
        : u"Cannot send to 'name.test' port 5555: the host cannot be resolved (%1)"_s.arg(translated);
    QTRY_COMPARE(window.shown, QStringList{expected});
}

TEST_NETWORK_ONLY

QTEST_MAIN(SystemTextTest)
#include "tst_system_text.moc"
