// SPDX-License-Identifier: MIT
#pragma once

#include "TEvent.h"

#include <QJsonObject>
#include <QVariantMap>
#include <QWidget>

// A window built from its stored layout: a JSON description kept as the resource
// ":/layouts/<CLASS NAME IN CAPITALS>". Loading creates the components it names, each owned by
// the window, applies their settings, fills the window's published component fields by name
// and binds each event to the published handler of that name. Every mistake in the layout is
// an Exception that names the layout, the object and the key.
class TForm : public QWidget, public TEventSource {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ windowTitle WRITE setWindowTitle)
    Q_PROPERTY(QString Color READ color WRITE setColor)
    Q_PROPERTY(QVariantMap Font READ storedFont WRITE setStoredFont)
    Q_PROPERTY(int PixelsPerInch READ pixelsPerInch WRITE setPixelsPerInch)
    Q_PROPERTY(int TextHeight MEMBER m_textHeight)

public:
    explicit TForm(QObject* owner);

    TEventBase* findEvent(QByteArrayView name) override;

    TNotifyEvent OnCreate;

    // The frame of the platform the layouts were designed on; the stored outer size less
    // this frame is the client area that the controls were laid out in.
    static constexpr QSize designFrame{8, 27};

    // Builds the window from the layout in json. Called by loadLayout; public for tests.
    void readLayout(const QByteArray& json, const QString& layoutName);

protected:
    // Reads the layout resource of the most derived class; called from its constructor,
    // when the derived class's published fields and handlers are known.
    void loadLayout();

private:
    QString color() const { return m_color; }
    void setColor(const QString& name);
    QVariantMap storedFont() const { return m_font; }
    void setStoredFont(const QVariantMap& font);
    int pixelsPerInch() const { return m_pixelsPerInch; }
    void setPixelsPerInch(int pixelsPerInch);

    QString m_color;
    QVariantMap m_font;
    int m_pixelsPerInch = 96;
    int m_textHeight = 0;
};
