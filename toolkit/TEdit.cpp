// SPDX-License-Identifier: MIT
#include "TEdit.h"

#include "FirstLineValidator.h"

#include <limits>

TEdit::TEdit(QObject* owner)
    : QLineEdit(qobject_cast<QWidget*>(owner))
{
    // A field holds as much text as the user gives it; Qt's default stops at 32,767 characters.
    setMaxLength(std::numeric_limits<int>::max());
}

void TEdit::setFirstLineOnly(bool firstLineOnly)
{
    if (firstLineOnly == this->firstLineOnly())
        return;
    delete validator();
    setValidator(firstLineOnly ? new FirstLineValidator(this) : nullptr);
    // What the field already holds keeps only its first line too.
    if (firstLineOnly)
        setText(text());
}
