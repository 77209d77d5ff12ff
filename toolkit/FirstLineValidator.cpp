// SPDX-License-Identifier: MIT
#include "FirstLineValidator.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

FirstLineValidator::FirstLineValidator(QObject* parent)
    : QValidator(parent)
{
}

QValidator::State FirstLineValidator::validate(QString& input, int& position) const
{
    static const QRegularExpression lineBreak(u"[\\n\\r\\x{2028}\\x{2029}]"_s);
    const qsizetype first = input.indexOf(lineBreak);
    if (first < 0)
        return Acceptable;
    // The field held no line break before, so every one of them is in what was just put in.
    const qsizetype end = std::max(qsizetype(position), input.lastIndexOf(lineBreak) + 1);
    input.remove(first, end - first);
    position = int(first);
    return Acceptable;
}
