#include "TEdit.h"

TEdit::TEdit(QObject* owner)
    : QLineEdit(qobject_cast<QWidget*>(owner))
{
}
