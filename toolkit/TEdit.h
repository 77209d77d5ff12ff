// SPDX-License-Identifier: MIT
#pragma once

#include "AnsiString.h"

#include <QLineEdit>

// A single-line text field whose text the program reads and writes as 8-bit text.
class TEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(AnsiString Text READ GetText WRITE SetText)
    Q_PROPERTY(QString AccessibleName READ accessibleName WRITE setAccessibleName)
    Q_PROPERTY(QString AccessibleDescription READ accessibleDescription WRITE setAccessibleDescription)
    // Whether the field keeps only the first line of text pasted, dropped or set into it.
    Q_PROPERTY(bool FirstLineOnly READ firstLineOnly WRITE setFirstLineOnly)

public:
    Q_INVOKABLE explicit TEdit(QObject* owner);

    AnsiString GetText() const { return fromDisplayText(text()); }
    void SetText(const AnsiString& text) { setText(toDisplayText(text)); }

    bool firstLineOnly() const { return validator() != nullptr; }
    void setFirstLineOnly(bool firstLineOnly);
};
