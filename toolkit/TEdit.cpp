// SPDX-License-Identifier: MIT
#include "TEdit.h"

#include <limits>

TEdit::TEdit(QObject* owner)
    : QLineEdit(qobject_cast<QWidget*>(owner))
{
    // A field holds as much text as the user gives it; Qt's default stops at 32,767 characters.
    setMaxLength(std::numeric_limits<int>::max());
}
