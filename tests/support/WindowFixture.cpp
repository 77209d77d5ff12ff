// SPDX-License-Identifier: MIT
#include "WindowFixture.h"

#include "Datagrams.h"
#include "Unit1.h"

#include <QTest>

WindowFixture::WindowFixture() = default;

WindowFixture::~WindowFixture()
{
    // While failures are still collected: nothing the window shows on its way out is lost.
    form.reset();
}

bool WindowFixture::open()
{
    form = std::make_unique<TForm1>(nullptr);
    form->show();
    return QTest::qWaitForWindowActive(form.get());
}

bool WindowFixture::listen(const QHostAddress& address)
{
    if (receiver.bind(address, 0))
        return true;
    qWarning("cannot receive on %s: %s", qPrintable(address.toString()), qPrintable(receiver.errorString()));
    return false;
}

QByteArray WindowFixture::nextDatagram()
{
    return ::nextDatagram(receiver);
}
