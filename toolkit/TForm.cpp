// SPDX-License-Identifier: MIT
#include "TForm.h"

#include "Exception.h"
#include "LayoutReader.h"

#include <QFile>
#include <QHash>
#include <QPalette>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

const QHash<QString, QPalette::ColorRole>& colorRoles()
{
    static const QHash<QString, QPalette::ColorRole> roles{
        {u"clBtnFace"_s, QPalette::Button},
        {u"clWindow"_s, QPalette::Base},
        {u"clWindowText"_s, QPalette::WindowText},
        {u"clBtnText"_s, QPalette::ButtonText},
    };
    return roles;
}

QPalette::ColorRole colorRole(const QString& name)
{
    const auto role = colorRoles().constFind(name);
    if (role == colorRoles().constEnd())
        throw Exception(u"unknown colour '%1'"_s.arg(name));
    return *role;
}

} // namespace

TForm::TForm(QObject* owner)
    : QWidget(qobject_cast<QWidget*>(owner))
{
    setAutoFillBackground(true);
}

TEventBase* TForm::findEvent(QByteArrayView name)
{
    return name == "OnCreate" ? &OnCreate : nullptr;
}

void TForm::loadLayout()
{
    // metaObject() is virtual: while a constructor runs it answers for that constructor's class,
    // so only a call from the most derived constructor finds that class's layout.
    const QString layoutName = QString::fromLatin1(metaObject()->className()).toUpper();
    QFile resource(u":/layouts/"_s + layoutName);
    if (!resource.open(QIODevice::ReadOnly))
        throw Exception(u"layout %1: %2"_s.arg(layoutName, resource.errorString()));
    readLayout(resource.readAll(), layoutName);
}

void TForm::readLayout(const QByteArray& json, const QString& layoutName)
{
    LayoutReader(*this, layoutName).read(json);
    // Fired once the whole layout is read, so the handler finds its components in place. A layout
    // that throws never gets here; a failure in the handler goes to the event's guard.
    OnCreate(this);
}

void TForm::setColor(const QString& name)
{
    // Looked up first, so that an unknown name throws before the palette or the stored name
    // changes.
    const QPalette::ColorRole role = colorRole(name);
    QPalette palette = this->palette();
    // Copies the colour the role has now: clBtnFace puts the Button colour into the window's
    // background.
    palette.setColor(QPalette::Window, palette.color(role));
    setPalette(palette);
    m_color = name;
}

void TForm::setStoredFont(const QVariantMap& stored)
{
    QFont font(stored.value(u"Name"_s, this->font().family()).toString());
    // Ask for any sans-serif face where the named one is not installed.
    font.setStyleHint(QFont::SansSerif);
    // The sign is dropped: a stored Height of -11 gives 11 pixels, as 11 does.
    if (stored.contains(u"Height"_s))
        font.setPixelSize(std::abs(stored.value(u"Height"_s).toInt()));
    // A missing Style reads as an empty list, which turns all four off.
    const QStringList styles = stored.value(u"Style"_s).toStringList();
    font.setBold(styles.contains(u"fsBold"_s));
    font.setItalic(styles.contains(u"fsItalic"_s));
    font.setUnderline(styles.contains(u"fsUnderline"_s));
    font.setStrikeOut(styles.contains(u"fsStrikeOut"_s));
    setFont(font);
    if (stored.contains(u"Color"_s)) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, palette.color(colorRole(stored.value(u"Color"_s).toString())));
        setPalette(palette);
    }
    // Kept as it was stored, so reading Font gives back a Height of -11, not 11.
    m_font = stored;
}

void TForm::setPixelsPerInch(int pixelsPerInch)
{
    // Qt lays out in device-independent pixels of 96 per inch and scales them to the screen.
    if (pixelsPerInch != 96)
        throw Exception(u"layouts designed at %1 pixels per inch are not supported"_s.arg(pixelsPerInch));
    m_pixelsPerInch = pixelsPerInch;
}
